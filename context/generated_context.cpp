// The compiled-in values of the application.
#include "context/generated_context.hpp"

#include "base/panic.hpp"
#include "context/default_window_icon.hpp"
#include "context/grants.hpp"
#include "context/manifests.hpp"

#include <fmt/format.h>

#ifndef QDX_GATEWAY_URL
#error "QDX_GATEWAY_URL must be defined by the build"
#endif
#ifndef QDX_DEV_URL
#error "QDX_DEV_URL must be defined by the build"
#endif
#ifndef QDX_DEVELOPMENT
#error "QDX_DEVELOPMENT must be defined by the build (0 or 1)"
#endif
#ifndef QDX_NAVIGATION_ORIGINS
#error "QDX_NAVIGATION_ORIGINS must be defined by the build (origins separated by spaces, or empty)"
#endif

namespace qdx {

using corvane::Config;
using corvane::Error;
using corvane::fail;
using corvane::Result;

// These return the values the build passes in as macros; the #error checks above stop compilation
// if any is undefined, so a build without them cannot reach start-up.
std::string_view gateway_url() { return QDX_GATEWAY_URL; }
std::string_view dev_url() { return QDX_DEV_URL; }
// Any nonzero value counts as a development build. This one switch picks the development URL as
// the frontend in make_config and the development variant of the grant in make_context.
bool development_build() { return QDX_DEVELOPMENT != 0; }
std::string_view navigation_origins() { return QDX_NAVIGATION_ORIGINS; }

// The text is split on single spaces. Empty items are skipped, so "" or "  " gives an empty list,
// and leading, trailing or doubled spaces are harmless. The first item that fails to parse, or is
// not a bare https origin, fails the whole list, so no part of it is accepted.
Result<std::vector<corvane::url::Url>> parse_navigation_origins(std::string_view text)
{
    std::vector<corvane::url::Url> origins;
    while (!text.empty()) {
        auto const end = text.find(' ');
        auto const item = text.substr(0, end);
        // When no space remains, text becomes empty and the loop ends after this item; otherwise
        // the rest starts just past the space.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (item.empty())
            continue;
        auto origin = corvane::url::Url::parse(item);
        if (!origin)
            return fail(Error::invalid_url(origin.error()));
        // An origin and nothing else: a path would suggest that only part of the site is shown.
        if (origin->scheme() != "https" || origin->href() != origin->origin() + "/")
            return fail(Error::wrapped(fmt::format("`{}` is not an https origin", item)));
        origins.push_back(std::move(*origin));
    }
    return origins;
}

// Both build-time URLs are parsed before anything is assembled, so a malformed one fails the
// config with invalid_url. The development URL serves twice: as the frontend of a development
// build, and always as build.dev_url.
Result<Config> make_config()
{
    auto production = corvane::url::Url::parse(gateway_url());
    if (!production)
        return fail(Error::invalid_url(production.error()));
    auto development = corvane::url::Url::parse(dev_url());
    if (!development)
        return fail(Error::invalid_url(development.error()));

    corvane::WindowConfig main_window;
    main_window.title = "QDX WA Gateway";
    main_window.user_agent = std::string(main_window_user_agent);

    Config config;
    config.product_name = "QDX Desktop";
    config.version = "0.1.5";
    config.identifier = "org.qadrix.desktop";
    config.app.windows.push_back(std::move(main_window));
    config.app.security.freeze_prototype = false;
    config.app.security.csp = std::nullopt;
    auto shown = parse_navigation_origins(navigation_origins());
    if (!shown)
        return fail(shown.error());
    config.app.security.navigation_origins = std::move(*shown);
    // The chosen Url is copied into frontend_dist before the next line moves development into
    // dev_url. With the two lines swapped, a development build would copy a moved-from Url.
    config.build.frontend_dist = corvane::FrontendDist { development_build() ? *development : *production };
    config.build.dev_url = std::move(*development);
    config.bundle.icon = {
        "icons/32x32.png",
        "icons/128x128.png",
        "icons/128x128@2x.png",
        "icons/icon.icns",
        "icons/icon.ico",
    };
    // The deep-link plugin's configuration is a JSON object whose "schemes" array holds the one
    // scheme "qdx".
    config.plugins.emplace("deep-link", corvane::Json { { "schemes", corvane::Json::array({ "qdx" }) } });
    return config;
}

// The version text goes through SemVer::parse, so a malformed literal becomes an error here, and
// make_context then panics on it.
corvane::support::Expected<corvane::PackageInfo> make_package_info()
{
    auto version = corvane::SemVer::parse("0.1.5");
    if (!version)
        return corvane::support::failure(version.error());
    return corvane::PackageInfo {
        .name = "QDX Desktop",
        .version = std::move(*version),
        .authors = "you",
        .description = "A Corvane App",
        .internal_name = "app",
    };
}

// The steps run in order: config, package info, origins, manifests, then resolved grants. Any
// failure panics with the error's text, so the program never runs with part of a context.
// resolve_grants only reads the manifests, so they can then be moved into the RuntimeAuthority
// along with the table built from them.
corvane::Context make_context()
{
    auto config = make_config();
    if (!config)
        corvane::panic(config.error().text());
    auto package_info = make_package_info();
    if (!package_info)
        corvane::panic(package_info.error());

    auto origins = remote_origins(gateway_url(), dev_url());
    if (!origins)
        corvane::panic(origins.error().text());
    auto manifests = make_manifests();
    // The variant follows development_build(), the same switch that chose the frontend URL. A
    // development build therefore both loads the development server and grants it, together with
    // its local-network address.
    auto resolved = resolve_grants(
        manifests, { application_grant(*origins, development_build() ? Variant::Development : Variant::Production) });
    if (!resolved)
        corvane::panic(resolved.error().text());

    // default_window_icon_size is 32, so the icon buffer holds 32 × 32 × 4 = 4096 RGBA bytes.
    // Width and height come from the same constant, so they always match the buffer.
    return corvane::Context {
        .config = std::move(*config),
        .assets = {},
        .default_window_icon = { .rgba = draw_app_icon(default_window_icon_size),
            .width = default_window_icon_size,
            .height = default_window_icon_size },
        .package_info = std::move(*package_info),
        .pattern = corvane::Pattern::Brownfield,
        .runtime_authority = corvane::ipc::RuntimeAuthority(std::move(manifests), std::move(*resolved)),
        .plugin_global_api_scripts = std::nullopt,
    };
}

}
