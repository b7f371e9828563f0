// Creation of a window and its web view from a WindowConfig.
#include "core/window_creation.hpp"

#include "base/log.hpp"
#include "core/app_manager.hpp"
#include "core/navigation_policy.hpp"
#include "core/protocol.hpp"
#include "core/system_events.hpp"
#include "ipc/bridge_scripts.hpp"
#include "runtime/runtime_error.hpp"
#include "support/name_rule.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

namespace corvane {

// Window and web view labels use support::is_valid_name, the same rule event names use, so a label
// and an event name pass or fail alike.
bool is_valid_label(std::string_view label) { return support::is_valid_name(label); }

// Only App urls are resolved against the app's address; any other kind is returned as its own
// href. The path "index.html" returns app_url itself, with its path, query and fragment as given.
// Any other app path is parsed with app_url as the base, and a parse failure becomes an
// invalid-url error carrying the parser's text.
Result<std::string> resolve_webview_url(const WebviewUrl& url, const url::Url& app_url)
{
    if (url.kind != WebviewUrl::Kind::App)
        return url.url.href();
    // generic_string gives forward slashes whatever the platform, the separator a URL path uses.
    auto const path = url.app_path.generic_string();
    if (path == "index.html")
        return app_url.href();
    auto resolved = url::Url::parse(path, &app_url);
    if (!resolved)
        return fail(Error::invalid_url(resolved.error()));
    return resolved->href();
}

namespace {


    // Copies the config onto the runtime's window attributes field by field; only position and
    // overflow need choices.
    runtime::WindowAttributes window_attributes(const WindowConfig& config)
    {
        runtime::WindowAttributes attributes;
        attributes.title = config.title;
        attributes.inner_size = runtime::LogicalSize { config.width, config.height };
        attributes.min_width = config.min_width;
        attributes.min_height = config.min_height;
        attributes.max_width = config.max_width;
        attributes.max_height = config.max_height;
        // A position is set only when x and y are both given; a lone x or y is dropped and
        // placement is left to the runtime and to center.
        if (config.x && config.y)
            attributes.position = runtime::LogicalPosition { *config.x, *config.y };
        attributes.center = config.center;
        // prevent_overflow is a flag or a margin. True becomes a zero margin, false leaves the
        // attribute unset as if absent, and a margin passes as logical width and height, e.g. {20,
        // 10} becomes 20.0 by 10.0.
        if (config.prevent_overflow) {
            if (auto const* flag = std::get_if<bool>(&*config.prevent_overflow)) {
                if (*flag)
                    attributes.prevent_overflow = runtime::LogicalSize { 0, 0 };
            } else {
                auto const& margin = std::get<PreventOverflowMargin>(*config.prevent_overflow);
                attributes.prevent_overflow = runtime::LogicalSize { static_cast<double>(margin.width), static_cast<double>(margin.height) };
            }
        }
        attributes.resizable = config.resizable;
        attributes.maximizable = config.maximizable;
        attributes.minimizable = config.minimizable;
        attributes.closable = config.closable;
        attributes.fullscreen = config.fullscreen;
        attributes.focus = config.focus;
        attributes.visible = config.visible;
        attributes.decorations = config.decorations;
        attributes.maximized = config.maximized;
        attributes.always_on_top = config.always_on_top;
        attributes.always_on_bottom = config.always_on_bottom;
        attributes.visible_on_all_workspaces = config.visible_on_all_workspaces;
        attributes.content_protected = config.content_protected;
        if (config.theme)
            attributes.theme = *config.theme;
        if (config.background_color)
            attributes.background_color = *config.background_color;
        return attributes;
    }

    // The local app scheme serves the embedded assets; this application embeds none, so every
    // request is answered with the missing-asset error.
    runtime::SchemeHandler app_scheme_handler(AppHandle app, std::string webview_origin)
    {
        // Each response, found or not, carries the web view's origin in
        // Access-Control-Allow-Origin.
        return [app = std::move(app), webview_origin = std::move(webview_origin)](runtime::SchemeRequest request, runtime::SchemeResponder responder) {
            auto parsed = url::Url::parse(request.uri);
            // Assets are looked up by the URL's path alone, so a query or fragment does not change
            // the key; a URI that does not parse is used whole as the key.
            auto path = parsed ? parsed->pathname() : request.uri;
            runtime::SchemeResponse response;
            response.headers.emplace_back("Access-Control-Allow-Origin", webview_origin);
            if (auto const asset = app.manager().context().assets.get(path)) {
                response.body.assign(asset->begin(), asset->end());
            } else {
                auto const text = Error::asset_not_found(path).text();
                response.status = 500;
                response.headers.emplace_back("Content-Type", "text/plain");
                response.body.assign(text.begin(), text.end());
            }
            responder.respond(std::move(response));
        };
    }

    // Gathers the inputs for the document-start scripts: one entry per plugin in the store's
    // order, holding its name and its script if it has one, plus the context's global API scripts
    // when they are set.
    Result<std::vector<runtime::InitializationScript>> initialization_scripts(AppManager& manager, const WindowConfig& config)
    {
        std::vector<ipc::PluginScript> plugin_scripts;
        manager.plugins().with([&](PluginStore& store) {
            for (auto const& plugin : store.plugins()) {
                ipc::PluginScript entry { std::string(plugin->name()), std::nullopt };
                if (auto script = plugin->initialization_script())
                    entry.script = ipc::InitializationScript { std::move(*script), true };
                plugin_scripts.push_back(std::move(entry));
            }
        });
        std::vector<std::string> global_api_scripts;
        if (manager.context().plugin_global_api_scripts)
            global_api_scripts = *manager.context().plugin_global_api_scripts;

        // Window and web view label are both config.label, because the web view made here takes
        // the window's label.
        auto scripts = ipc::webview_initialization_scripts({
            .window_label = config.label,
            .webview_label = config.label,
            .invoke_initialization_script = manager.invoke_initialization_script(),
            .freeze_prototype = manager.config().app.security.freeze_prototype,
            .use_https_scheme = config.use_https_scheme,
            .zoom_hotkeys = config.zoom_hotkeys_enabled,
            .os_name = "linux",
            .plugin_scripts = plugin_scripts,
            .global_api_scripts = global_api_scripts,
            .webview_scripts = {},
        });
        if (!scripts)
            return fail(scripts.error());
        std::vector<runtime::InitializationScript> result;
        // Entries whose text comes back empty are dropped, so the runtime gets only scripts with
        // content, each keeping its main-frame-only flag.
        for (auto& script : *scripts) {
            if (!script.script.empty())
                result.push_back({ std::move(script.script), script.main_frame_only });
        }
        return result;
    }

    // Checks and builds everything the web view needs before any native object exists, so a
    // failure here leaves no window behind.
    Result<runtime::WebviewAttributes> prepare_webview(const AppHandle& app, const WindowConfig& config)
    {
        auto& manager = app.manager();
        // Only the web view table is checked here, under its lock; the caller checks the window
        // table separately.
        auto const exists = manager.webviews().with([&](auto& webviews) { return webviews.contains(config.label); });
        if (exists)
            return fail(Error::webview_label_already_exists(config.label));

        auto address = resolve_webview_url(config.url, manager.app_url());
        if (!address)
            return fail(address.error());
        // The test is on the resolved address, so a data: URL is refused whichever url kind
        // produced it.
        if (address->starts_with("data:"))
            return fail(Error::wrapped("data URLs are not supported without the `webview-data-url` feature."));

        runtime::WebviewAttributes attributes;
        attributes.label = config.label;
        attributes.url = *address;
        attributes.user_agent = config.user_agent;
        attributes.drag_drop_enabled = config.drag_drop_enabled;
        // Devtools stay off unless the config turns them on.
        attributes.devtools = config.devtools.value_or(false);
        attributes.incognito = config.incognito;
        attributes.focus = config.focus;
        attributes.zoom_hotkeys_enabled = config.zoom_hotkeys_enabled;
        attributes.javascript_disabled = config.javascript_disabled;
        attributes.accept_first_mouse = config.accept_first_mouse;
        if (config.background_color)
            attributes.background_color = *config.background_color;
        if (config.proxy_url)
            attributes.proxy_url = config.proxy_url->href();

        auto scripts = initialization_scripts(manager, config);
        if (!scripts)
            return fail(scripts.error());
        attributes.initialization_scripts = std::move(*scripts);

        auto page_origin = url::Url::parse(*address);
        // An address that does not parse or has no host gives the origin "null", and that text
        // goes into the asset responses' Access-Control-Allow-Origin header.
        auto origin = page_origin && page_origin->has_host() ? page_origin->origin() : std::string("null");
        attributes.uri_scheme_handlers.emplace("corvane", app_scheme_handler(app, origin));
        attributes.uri_scheme_handlers.emplace("ipc", ipc::ipc_scheme_handler(app, config.label));
        attributes.ipc_handler = ipc::ipc_message_handler(app, config.label);
        attributes.max_ipc_message_length = ipc::max_page_input;

        // Built once per web view from the start page's origin, or from the app url when the
        // address does not parse. The shared pointer lets every call of the handler use that one
        // policy.
        auto policy = std::make_shared<const NavigationPolicy>(
            navigation_policy(manager, page_origin ? *page_origin : manager.app_url()));
        attributes.navigation_handler = [app, label = config.label, policy = std::move(policy)](
                                            const runtime::NavigationRequest& request) {
            // The policy decides first; a refusal, or any request that is not a frame load,
            // returns without the plugins being asked.
            auto const decision = policy->decide(request);
            // The plugins hear of loads that are about to start, once the web view is registered.
            if (decision != runtime::NavigationDecision::Allow || request.kind != runtime::NavigationKind::Frame)
                return decision;
            // Until creation registers the web view, this lookup fails and the policy's decision
            // stands alone.
            auto webview = app.manager().webview(label);
            if (!webview)
                return decision;
            // Plugins are asked in store order under the store's lock; the first that returns
            // false refuses the load, and the rest are not asked.
            return app.manager().plugins().with([&](PluginStore& store) {
                for (auto const& plugin : store.plugins()) {
                    if (!plugin->on_navigation(*webview, request.url))
                        return runtime::NavigationDecision::Refuse;
                }
                return runtime::NavigationDecision::Allow;
            });
        };
        // The application's own pages, those of the start page's origin: when one cannot be
        // reached the web view shows a page of ours and tries again by itself.
        if (page_origin && page_origin->has_host()) {
            // The product name from the app config is used when set; otherwise the window title is
            // used.
            attributes.unreachable_page.product_name = manager.config().product_name.value_or(config.title);
            // A candidate is covered only if it parses and its origin equals the start page's
            // exactly.
            attributes.unreachable_page.covers = [origin = page_origin->origin()](const std::string& candidate) {
                auto parsed = url::Url::parse(candidate);
                return parsed && parsed->origin() == origin;
            };
        }
        // Looks the web view up by label at each event, so events that arrive before registration
        // are dropped.
        attributes.page_load_handler = [app, label = config.label](runtime::PageLoadEvent event, const std::string& url) {
            auto webview = app.manager().webview(label);
            if (!webview)
                return;
            // begin_page runs before the plugins hear of the commit, so they already see the new
            // page number, and the previous page's listeners are gone.
            if (event == runtime::PageLoadEvent::Committed)
                webview->begin_page();
            app.manager().plugins().with([&](PluginStore& store) {
                for (auto const& plugin : store.plugins())
                    plugin->on_page_load(*webview, event, url);
            });
        };

        // A relative data directory goes under the data home and then the label. E.g. with
        // XDG_DATA_HOME unset, HOME=/home/u, label "main" and directory "cache", the result is
        // /home/u/.local/share/main/cache. An empty XDG_DATA_HOME counts as unset, and with no
        // HOME the base is ./.local/share.
        if (config.data_directory) {
            auto directory = *config.data_directory;
            if (directory.is_relative()) {
                char const* data_home = std::getenv("XDG_DATA_HOME");
                char const* home = std::getenv("HOME");
                std::filesystem::path base = data_home && *data_home ? std::filesystem::path(data_home)
                                                                     : std::filesystem::path(home ? home : ".") / ".local/share";
                directory = base / config.label / directory;
            }
            std::error_code error;
            // The directory and its parents are created before the runtime gets the path; a
            // failure returns an io error with the system's message.
            std::filesystem::create_directories(directory, error);
            if (error)
                return fail(Error::io(error.message()));
            attributes.data_directory = directory.string();
        }
        return attributes;
    }

}

// Checks run in this order: label rule, web view preparation (which also checks the web view
// label), parent, then window label. The handles are built and registered only after the runtime
// returns both a window and a web view.
Result<std::pair<Window, Webview>> create_window_with_webview(const AppHandle& app, const WindowConfig& config)
{
    auto& manager = app.manager();
    if (!is_valid_label(config.label))
        return fail(runtime::RuntimeError::invalid_label());
    auto webview_attributes = prepare_webview(app, config);
    if (!webview_attributes)
        return fail(webview_attributes.error());

    auto attributes = window_attributes(config);
    if (config.parent) {
        // The parent must already be registered; the runtime is given its dispatcher id.
        auto parent = manager.window(*config.parent);
        if (!parent)
            return fail(Error::window_not_found());
        attributes.parent = parent->dispatcher().id();
    }
    auto const exists = manager.windows().with([&](auto& windows) { return windows.contains(config.label); });
    if (exists)
        return fail(Error::window_label_already_exists(config.label));
    auto const& icon = manager.context().default_window_icon;
    // An empty RGBA buffer stands for no default icon, and the attribute is then left unset.
    if (!icon.rgba.empty())
        attributes.icon = icon;

    auto detached = app.runtime().create_window(runtime::PendingWindow {
        .label = config.label,
        .attributes = std::move(attributes),
        .webview = std::move(*webview_attributes),
    });
    if (!detached)
        return fail(detached.error());
    // A window that comes back without its web view counts as a failed creation.
    if (!detached->webview)
        return fail(runtime::RuntimeError::create_window());

    Window window(config.label, detached->dispatcher, app);
    // The web view takes the label the runtime reports, and the config's label as its window
    // label.
    Webview webview(detached->webview->label, config.label, detached->webview->dispatcher, app);

    // The window is registered before its listener and the plugins, so lookups by label made from
    // window_created already find it.
    manager.windows().with([&](auto& windows) { windows.insert_or_assign(window.label(), window); });
    // System events of the window start once the loop has taken the registration.
    if (auto installed = event::install_window_listener(app, window); !installed)
        log::debug("failed to listen to window events: " + installed.error().text());
    manager.plugins().with([&](PluginStore& store) {
        for (auto const& plugin : store.plugins())
            plugin->window_created(window);
    });
    if (auto installed = event::install_webview_listener(app, webview); !installed)
        log::debug("failed to listen to webview events: " + installed.error().text());
    // Registered only here, so the navigation and page-load handlers ignore this web view until
    // now. It is in the table before webview_created is emitted or the plugins hear of it.
    manager.webviews().with([&](auto& webviews) { webviews.insert_or_assign(webview.label(), webview); });
    // webview_created is emitted at once; window_created below waits for the main thread.
    event::emit_created(app, event::system_event::webview_created, webview.label());
    manager.plugins().with([&](PluginStore& store) {
        for (auto const& plugin : store.plugins())
            plugin->webview_created(webview);
    });
    // Runs at once when building on the main thread (as at start-up), else once the loop gets to it.
    auto announced = app.runtime().run_on_main_thread(
        [app, label = window.label()] { event::emit_created(app, event::system_event::window_created, label); });
    // A failure to schedule the announcement is only logged; creation still succeeds.
    if (!announced)
        log::debug("failed to announce window creation: " + announced.error().text());
    return std::pair { std::move(window), std::move(webview) };
}

}
