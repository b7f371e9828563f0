// The deep-link command family.
#include "plugins/deep_link/deep_link_plugin.hpp"

#include "base/panic.hpp"
#include "core/app_manager.hpp"
#include "core/emitter.hpp"
#include "support/url/url.hpp"

#include <memory>

namespace corvane::plugins {

namespace {

    // Registering the application as the handler of a scheme is a packaging step on the
    // desktop (its desktop entry declares the scheme), not something the program does.
    constexpr std::string_view unsupported_platform = "unsupported platform";

    void deep_link_get_current(CommandPlugin& family, ipc::Invoke& invoke)
    {
        auto const state = family.app().manager().state().get<DeepLink>();
        auto const links = state ? state->current() : std::nullopt;
        invoke.resolver.resolve(links ? Json(*links) : Json(nullptr));
    }

    void deep_link_unsupported(CommandPlugin&, ipc::Invoke& invoke)
    {
        invoke.resolver.reject(Json(unsupported_platform));
    }

    constexpr CommandSpec deep_link_commands[] = {
        plain_command("get_current", deep_link_get_current, Grant::Default),
        plain_command("is_registered", deep_link_unsupported, Grant::Explicit),
        plain_command("register", deep_link_unsupported, Grant::Explicit),
        plain_command("unregister", deep_link_unsupported, Grant::Explicit),
    };

}

std::vector<std::string> deep_link_hrefs(const std::vector<std::string>& urls)
{
    std::vector<std::string> hrefs;
    hrefs.reserve(urls.size());
    for (auto const& text : urls) {
        if (auto url = url::Url::parse(text))
            hrefs.push_back(url->href());
    }
    return hrefs;
}

DeepLinkPlugin::DeepLinkPlugin()
    : CommandPlugin(std::string(deep_link_plugin_name), deep_link_commands)
{
}

std::span<const CommandSpec> DeepLinkPlugin::commands() { return deep_link_commands; }

Result<void> DeepLinkPlugin::setup(const AppHandle& app, const Json& config)
{
    // FIXME: the configuration's `mobile` and `desktop` entries are not decoded or checked;
    // nothing reads them on the desktop, where the scheme is declared by the desktop entry.
    (void)config;
    app.manager().state().manage(std::make_shared<DeepLink>());
    return {};
}

void DeepLinkPlugin::on_run_event(const AppHandle& app, const runtime::RunEvent& event)
{
    auto const* opened = std::get_if<runtime::run_event::Opened>(&event);
    if (!opened)
        return;
    auto links = deep_link_hrefs(opened->urls);
    // Listeners run before the links are recorded; a failed emit still records them.
    (void)event::emit(app.manager(), deep_link_event, Json(links));
    auto const state = app.manager().state().get<DeepLink>();
    if (!state)
        panic("state() called before manage() for corvane::plugins::DeepLink");
    state->replace(std::move(links));
}

}
