// The runtime's error texts, copied exactly: pages match on them.
#include "runtime/runtime_error.hpp"

namespace corvane::runtime {

// The backend's own text follows the fixed prefix unchanged, so a page sees both parts in one
// message.
RuntimeError RuntimeError::create_webview(std::string_view webview_error)
{
    return { RuntimeErrorKind::CreateWebview, "failed to create webview: " + std::string(webview_error) };
}

RuntimeError RuntimeError::create_window() { return { RuntimeErrorKind::CreateWindow, "failed to create window" }; }

// The whole rule a label must follow is part of the text; unlike most texts here, it is a full
// sentence with its own capital and full stop.
RuntimeError RuntimeError::invalid_label()
{
    return { RuntimeErrorKind::InvalidLabel,
        "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`." };
}

// WebviewDispatcher also returns this when a web view cannot tell its bounds, so those callers see
// the same text as for a lost loop.
RuntimeError RuntimeError::failed_to_send_message()
{
    return { RuntimeErrorKind::FailedToSendMessage, "failed to send message to the webview" };
}

// RuntimeContext::query returns this when the reply receiver yields no answer.
RuntimeError RuntimeError::failed_to_receive_message()
{
    return { RuntimeErrorKind::FailedToReceiveMessage, "failed to receive message from webview" };
}

RuntimeError RuntimeError::failed_to_get_monitor() { return { RuntimeErrorKind::FailedToGetMonitor, "failed to get monitor" }; }

RuntimeError RuntimeError::failed_to_get_cursor_position()
{
    return { RuntimeErrorKind::FailedToGetCursorPosition, "failed to get cursor position" };
}

RuntimeError RuntimeError::event_loop_closed() { return { RuntimeErrorKind::EventLoopClosed, "the event loop has been closed" }; }

RuntimeError RuntimeError::invalid_proxy_url() { return { RuntimeErrorKind::InvalidProxyUrl, "Invalid proxy url" }; }

RuntimeError RuntimeError::window_not_found() { return { RuntimeErrorKind::WindowNotFound, "window not found" }; }

RuntimeError RuntimeError::failed_to_remove_data_store()
{
    return { RuntimeErrorKind::FailedToRemoveDataStore, "failed to remove data store" };
}

RuntimeError RuntimeError::webview_runtime_not_installed()
{
    return { RuntimeErrorKind::WebviewRuntimeNotInstalled, "Could not find the webview runtime, make sure it is installed" };
}

// The reader's message is appended unchanged after the fixed prefix.
RuntimeError RuntimeError::json(std::string_view reader_message)
{
    return { RuntimeErrorKind::Json, "JSON error: " + std::string(reader_message) };
}

}
