// The two roads of a page call into the framework: the `ipc` URI scheme (an HTTP-style POST,
// answered as an HTTP response) and the posted-message road (`window.ipc.postMessage`, answered
// by a callback script). Both end in Webview::on_message. The handlers run on the main thread;
// the scheme road's responder may be called from any thread.
#pragma once

#include "core/app_handle.hpp"
#include "ipc/invoke.hpp"
#include "runtime/scheme_responder.hpp"
#include "runtime/webview_attributes.hpp"

#include <string>

namespace corvane::ipc {

runtime::SchemeHandler ipc_scheme_handler(AppHandle app, std::string webview_label);
runtime::IpcHandler ipc_message_handler(AppHandle app, std::string webview_label);

}
