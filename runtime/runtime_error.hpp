// The runtime's own failures. Their texts reach pages inside the "runtime error: " form of
// corvane::Error, so they are fixed and built only here.
#pragma once

#include "base/error.hpp"

#include <string>
#include <string_view>

namespace corvane::runtime {

enum class RuntimeErrorKind {
    CreateWebview,
    CreateWindow,
    InvalidLabel,
    FailedToSendMessage,
    FailedToReceiveMessage,
    FailedToGetMonitor,
    FailedToGetCursorPosition,
    EventLoopClosed,
    InvalidProxyUrl,
    WindowNotFound,
    FailedToRemoveDataStore,
    WebviewRuntimeNotInstalled,
    Json,
};

class RuntimeError {
public:
    RuntimeErrorKind kind() const { return m_kind; }
    const std::string& text() const { return m_text; }

    // The framework error a caller (and a page) sees.
    Error error() const { return Error::runtime(m_text); }
    operator Error() const { return error(); }

    static RuntimeError create_webview(std::string_view webview_error);
    static RuntimeError create_window();
    static RuntimeError invalid_label();
    static RuntimeError failed_to_send_message();
    static RuntimeError failed_to_receive_message();
    static RuntimeError failed_to_get_monitor();
    static RuntimeError failed_to_get_cursor_position();
    static RuntimeError event_loop_closed();
    static RuntimeError invalid_proxy_url();
    static RuntimeError window_not_found();
    static RuntimeError failed_to_remove_data_store();
    static RuntimeError webview_runtime_not_installed();
    static RuntimeError json(std::string_view reader_message);

private:
    RuntimeError(RuntimeErrorKind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    RuntimeErrorKind m_kind;
    std::string m_text;
};

}
