// AppInstance: the GTK backend's single instance (single_instance.hpp). The application's
// identifier is claimed on the session bus through a GApplication that handles open requests:
// the first process to claim it keeps it and is handed the links that later launches are
// started with (`qdx-desktop qdx://…`, as a desktop's URL opener runs it), and is activated by
// later launches without links; a later launch passes its request to that process and has
// nothing left to do. Without a session bus every process runs on its own. Links are reported
// as the texts they came as; which of them parse is for the application to decide.
//
// A later launch forwards what the desktop gave it for bringing a window forward: the
// activation token (Wayland's xdg-activation, `XDG_ACTIVATION_TOKEN`) or startup id (X11,
// `DESKTOP_STARTUP_ID`), as the platform data "activation-token" and "desktop-startup-id" that
// GtkApplication sends, and the running process reports it with the request. Without it the
// desktop would not let the running process take the focus.
//
// A plain GApplication (with those two methods of GtkApplication's), not a GtkApplication: the
// loop stays the backend's own, and a GtkApplication complains on destruction unless
// g_application_run() ran it; both speak the same org.gtk.Application protocol on the bus.
// Main thread only; GTK need not be initialized, so a launch that only hands its request on
// ends without connecting to the display. Requests arrive from the GLib main loop.
#pragma once

#include "runtime/single_instance.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _GApplication;

namespace corvane::runtime::gtk {

class AppInstance final : public SingleInstance {
public:
    // Claims `id` and gives `links` to whichever process holds it. Null when that is another
    // process: the request is on its way to it (with no links, it was only activated), so this
    // one should end.
    static std::unique_ptr<AppInstance> claim(const std::string& id, const std::vector<std::string>& links);
    // Whether a process holds `id` on the session bus now; false without a session bus. Asks the
    // bus only, and claims nothing.
    static bool is_running(const std::string& id);
    ~AppInstance() override;
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    void deliver_to(RequestHandler handler) override;

    // Signal trampolines; defined in the source file.
    struct Signals;

private:
    AppInstance() = default;
    void received(InstanceRequest request);

    // Releasing the application gives up the name on the bus.
    struct Release {
        void operator()(_GApplication* application) const;
    };
    std::unique_ptr<_GApplication, Release> m_application;
    RequestHandler m_handler;
    std::vector<InstanceRequest> m_pending;
    // The token of the request being emitted, from the platform data (before_emit).
    std::optional<std::string> m_token;
};

}
