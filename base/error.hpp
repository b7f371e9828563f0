// Error: the framework's error value. Every kind carries its fixed display text, which pages
// receive verbatim as a JSON string, so the texts are an external interface: they are built
// only by the named constructors in error.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

enum class ErrorKind {
    Runtime,
    WindowLabelAlreadyExists,
    WebviewLabelAlreadyExists,
    CannotReparentWebviewWindow,
    AssetNotFound,
    JsonError,
    Io,
    InvalidIcon,
    InvalidArgs,
    Setup,
    PluginInitialization,
    InvalidUrl,
    JoinError,
    InvalidWebviewUrl,
    GlobPattern,
    InvalidWindowHandle,
    FailedToReceiveMessage,
    Menu,
    BadMenuIcon,
    NoParent,
    NoExtension,
    NoBasename,
    CurrentDir,
    UnknownPath,
    WindowNotFound,
    BadResourceId,
    WrappedError,
    WebviewNotFound,
    UnstableFeatureNotSupported,
    CannotDeserializeScope,
    NativeHandleError,
    Csprng,
    InvokeKey,
    IllegalEventName,
    ReplyChannelClosed,
    Template,
    UrlPattern,
};

class Error {
public:
    Error(ErrorKind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    ErrorKind kind() const { return m_kind; }
    const std::string& text() const { return m_text; }

    bool operator==(const Error&) const = default;

    // `runtime_text` is the runtime error's own text.
    static Error runtime(std::string_view runtime_text);
    static Error window_label_already_exists(std::string_view label);
    static Error webview_label_already_exists(std::string_view label);
    static Error cannot_reparent_webview_window();
    static Error asset_not_found(std::string_view path);
    static Error json(std::string_view reader_message);
    static Error io(std::string_view os_text);
    static Error invalid_icon(std::string_view cause);
    static Error invalid_args(std::string_view key, std::string_view command, std::string_view cause);
    static Error setup(std::string_view cause);
    static Error plugin_initialization(std::string_view plugin, std::string_view cause);
    static Error invalid_url(std::string_view cause);
    static Error join_error(std::string_view cause);
    static Error invalid_webview_url(std::string_view cause);
    static Error glob_pattern(std::string_view cause);
    static Error invalid_window_handle();
    static Error failed_to_receive_message();
    static Error menu(std::string_view cause);
    static Error bad_menu_icon(std::string_view icon_text);
    static Error no_parent();
    static Error no_extension();
    static Error no_basename();
    static Error current_dir(std::string_view cause);
    static Error unknown_path();
    static Error window_not_found();
    static Error bad_resource_id(std::uint32_t id);
    static Error wrapped(std::string_view text);
    static Error webview_not_found();
    static Error unstable_feature_not_supported();
    static Error cannot_deserialize_scope(std::string_view cause);
    static Error native_handle(std::string_view text);
    static Error csprng(std::string_view cause);
    static Error invoke_key();
    static Error illegal_event_name(std::string_view name);
    static Error reply_channel_closed();
    // Errors of our own facilities that surface only at start-up (a template that cannot be
    // rendered, a compiled-in URL pattern that does not compile).
    static Error template_error(std::string_view cause);
    static Error url_pattern(std::string_view cause);

private:
    ErrorKind m_kind;
    std::string m_text;
};

}
