// The ipc transport. FIXME: being written; until then every call is answered with a failure.
#include "ipc/protocol.hpp"

namespace corvane::ipc {

runtime::SchemeHandler ipc_scheme_handler(AppHandle, std::string)
{
    return [](runtime::SchemeRequest, runtime::SchemeResponder responder) {
        runtime::SchemeResponse response;
        response.status = 500;
        responder.respond(std::move(response));
    };
}

runtime::IpcHandler ipc_message_handler(AppHandle, std::string)
{
    return [](std::string, std::string) {};
}

}
