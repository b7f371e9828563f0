// DeepLinkPlugin: the application's answer to the system asking it to open links of its
// schemes. Every Opened run event becomes one "deep-link://new-url" event to every listener
// (pages and native code alike), whose payload is the JSON array of the links' hrefs in the
// order the system gave them; the list then becomes the current links. Entries that do not parse
// as URLs are left out. The family's commands exist, but the grants allow none of them: pages
// learn of links only by listening to the event.
// The run-event hook runs on the main thread; the current links may be read from any thread.
#pragma once

#include "base/guarded.hpp"
#include "core/command_plugin.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::plugins {

constexpr std::string_view deep_link_plugin_name = "deep-link";
constexpr std::string_view deep_link_event = "deep-link://new-url";

// The links of the last open request, as managed state; absent until the first one.
class DeepLink {
public:
    std::optional<std::vector<std::string>> current() const
    {
        return m_current.with([](const auto& links) { return links; });
    }
    void replace(std::vector<std::string> links)
    {
        m_current.with([&](auto& current) { current = std::move(links); });
    }

private:
    Guarded<std::optional<std::vector<std::string>>> m_current;
};

// The hrefs of the entries that parse as URLs, in order.
std::vector<std::string> deep_link_hrefs(const std::vector<std::string>& urls);

class DeepLinkPlugin final : public CommandPlugin {
public:
    DeepLinkPlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();

    void on_run_event(const AppHandle& app, const runtime::RunEvent& event) override;

protected:
    Result<void> setup(const AppHandle& app, const Json& config) override;
};

}
