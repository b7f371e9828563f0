// The display texts of every error kind, copied exactly: pages match on them.
#include "base/error.hpp"

#include <fmt/format.h>

namespace corvane {

namespace {

    // Escapes an event name the way JavaScript writes a string literal in double quotes.
    std::string quoted_debug(std::string_view text)
    {
        // Example: a name holding a, a double quote, b and a tab becomes "a\"b\t" inside double
        // quotes.
        std::string out = "\"";
        for (char const c : text) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                else
                    out += c;
            }
        }
        out += '"';
        return out;
    }

}

// Every constructor pairs its kind with the text pages match on; the prefix here is part of that
// text.
Error Error::runtime(std::string_view runtime_text) { return { ErrorKind::Runtime, fmt::format("runtime error: {}", runtime_text) }; }

// The label stands between backticks: label main gives "a window with label `main` already
// exists".
Error Error::window_label_already_exists(std::string_view label)
{
    return { ErrorKind::WindowLabelAlreadyExists, fmt::format("a window with label `{}` already exists", label) };
}

Error Error::webview_label_already_exists(std::string_view label)
{
    return { ErrorKind::WebviewLabelAlreadyExists, fmt::format("a webview with label `{}` already exists", label) };
}

Error Error::cannot_reparent_webview_window()
{
    return { ErrorKind::CannotReparentWebviewWindow, "cannot reparent when using a WebviewWindow" };
}

// The path is printed as given, after the fixed prefix, with no quoting.
Error Error::asset_not_found(std::string_view path) { return { ErrorKind::AssetNotFound, fmt::format("asset not found: {}", path) }; }
Error Error::json(std::string_view reader_message) { return { ErrorKind::JsonError, fmt::format("JSON error: {}", reader_message) }; }
// The operating system's text is kept as it is, with no prefix; join_error, bad_menu_icon, wrapped
// and native_handle likewise pass their text through unchanged.
Error Error::io(std::string_view os_text) { return { ErrorKind::Io, std::string(os_text) }; }
Error Error::invalid_icon(std::string_view cause) { return { ErrorKind::InvalidIcon, fmt::format("invalid icon: {}", cause) }; }

// Example: key path, command open and cause missing field give "invalid args `path` for command
// `open`: missing field".
Error Error::invalid_args(std::string_view key, std::string_view command, std::string_view cause)
{
    return { ErrorKind::InvalidArgs, fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause) };
}

Error Error::setup(std::string_view cause) { return { ErrorKind::Setup, fmt::format("error encountered during setup hook: {}", cause) }; }

// The plugin name is in backticks and the cause follows the colon unchanged.
Error Error::plugin_initialization(std::string_view plugin, std::string_view cause)
{
    return { ErrorKind::PluginInitialization, fmt::format("failed to initialize plugin `{}`: {}", plugin, cause) };
}

Error Error::invalid_url(std::string_view cause) { return { ErrorKind::InvalidUrl, fmt::format("invalid url: {}", cause) }; }
Error Error::join_error(std::string_view cause) { return { ErrorKind::JoinError, std::string(cause) }; }
Error Error::invalid_webview_url(std::string_view cause) { return { ErrorKind::InvalidWebviewUrl, fmt::format("invalid window url: {}", cause) }; }
Error Error::glob_pattern(std::string_view cause) { return { ErrorKind::GlobPattern, fmt::format("invalid glob pattern: {}", cause) }; }

// The kinds without arguments carry one fixed text each, so two errors of such a kind always
// compare equal.
Error Error::invalid_window_handle()
{
    return { ErrorKind::InvalidWindowHandle, "Unexpected `RawWindowHandle` for the current platform" };
}

Error Error::failed_to_receive_message() { return { ErrorKind::FailedToReceiveMessage, "failed to receive message" }; }
Error Error::menu(std::string_view cause) { return { ErrorKind::Menu, fmt::format("menu error: {}", cause) }; }
Error Error::bad_menu_icon(std::string_view icon_text) { return { ErrorKind::BadMenuIcon, std::string(icon_text) }; }
Error Error::no_parent() { return { ErrorKind::NoParent, "path does not have a parent" }; }
Error Error::no_extension() { return { ErrorKind::NoExtension, "path does not have an extension" }; }
Error Error::no_basename() { return { ErrorKind::NoBasename, "path does not have a basename" }; }
Error Error::current_dir(std::string_view cause) { return { ErrorKind::CurrentDir, fmt::format("failed to read current dir: {}", cause) }; }
Error Error::unknown_path() { return { ErrorKind::UnknownPath, "unknown path" }; }
Error Error::window_not_found() { return { ErrorKind::WindowNotFound, "window not found" }; }
// The id is written in decimal: 7 gives "The resource id 7 is invalid."; unlike most texts here it
// starts with a capital and ends with a full stop.
Error Error::bad_resource_id(std::uint32_t id) { return { ErrorKind::BadResourceId, fmt::format("The resource id {} is invalid.", id) }; }
Error Error::wrapped(std::string_view text) { return { ErrorKind::WrappedError, std::string(text) }; }
Error Error::webview_not_found() { return { ErrorKind::WebviewNotFound, "webview not found" }; }

// The text is one sentence-pair constant.
Error Error::unstable_feature_not_supported()
{
    return { ErrorKind::UnstableFeatureNotSupported,
        "This API is not supported and cannot be enabled on this platform. Please enable the `unstable` feature flag" };
}

Error Error::cannot_deserialize_scope(std::string_view cause)
{
    return { ErrorKind::CannotDeserializeScope, fmt::format("error deserializing scope: {}", cause) };
}

Error Error::native_handle(std::string_view text) { return { ErrorKind::NativeHandleError, std::string(text) }; }

// The cause follows the fixed prefix after a colon.
Error Error::csprng(std::string_view cause)
{
    return { ErrorKind::Csprng, fmt::format("unable to generate random bytes from the operating system: {}", cause) };
}

// The text names the IPC key literally.
Error Error::invoke_key() { return { ErrorKind::InvokeKey, "bad __CORVANE_INVOKE_KEY__ value received in ipc message" }; }

// The name is escaped by quoted_debug, so a name holding a newline shows as \n inside quotes
// instead of breaking the text.
Error Error::illegal_event_name(std::string_view name)
{
    return { ErrorKind::IllegalEventName,
        "only alphanumeric, '-', '/', ':', '_' permitted for event names: " + quoted_debug(name) };
}

// A fixed text with no cause attached.
Error Error::reply_channel_closed() { return { ErrorKind::ReplyChannelClosed, "channel closed" }; }
// Both start-up errors put their cause after a fixed prefix and a colon.
Error Error::template_error(std::string_view cause) { return { ErrorKind::Template, fmt::format("template error: {}", cause) }; }
Error Error::url_pattern(std::string_view cause) { return { ErrorKind::UrlPattern, fmt::format("invalid URL pattern: {}", cause) }; }

}
