// AppInstance: one running copy of the application per user session. The application's
// identifier is claimed on the session bus through a GApplication that handles open requests:
// the first process to claim it keeps it and is handed the links that later launches are
// started with (`qdx-desktop qdx://…`, as a desktop's URL opener runs it); a later launch passes
// its links to that process and has nothing left to do. Without a session bus every process
// runs on its own. Links are reported as the texts they came as; which of them parse is for the
// application to decide. A plain GApplication, not a GtkApplication: the loop stays the
// backend's own, and a GtkApplication complains on destruction unless g_application_run() ran
// it; both speak the same org.gtk.Application protocol on the bus.
// Main thread only; GTK need not be initialized, so a launch that only hands its links on ends
// without connecting to the display. Open requests arrive from the GLib main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _GApplication;

namespace corvane::runtime::gtk {

class AppInstance {
public:
    using OpenHandler = std::function<void(std::vector<std::string> urls)>;

    // Claims `id` and gives `links` to whichever process holds it. Null when that is another
    // process: the links are on their way to it (with no links, it was only activated), so this
    // one should end.
    static std::unique_ptr<AppInstance> claim(const std::string& id, const std::vector<std::string>& links);
    ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    // Hands every open request to `handler` from now on, first those that came before: the
    // links this process was started with, then what other launches sent meanwhile.
    void deliver_to(OpenHandler handler);

    // Signal trampolines; defined in the source file.
    struct Signals;

private:
    AppInstance() = default;
    void opened(std::vector<std::string> urls);

    _GApplication* m_application { nullptr };
    OpenHandler m_handler;
    std::vector<std::vector<std::string>> m_pending;
};

}
