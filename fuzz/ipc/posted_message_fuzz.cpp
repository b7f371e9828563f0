// Fuzzes the message road: the text a page posts with window.ipc.postMessage, read as a Message
// (read_posted_message), the console script that reports an unreadable one, and the callback
// scripts that carry answers back, including a command's success text that is not JSON.
#include "core/protocol.hpp"
#include "fuzz/common/fuzz_input.hpp"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const text = qdx::fuzz::as_text(data, size);

    // The same text as a command's success answer: valid JSON goes to the callback, anything
    // else turns into a script for the error callback. Either way there is a script.
    QDX_FUZZ_CHECK(!ipc::message_answer_script(ipc::InvokeResponse::ok(ipc::InvokeResponseBody::json(std::string(text))), 1, 2).empty());

    auto message = ipc::read_posted_message(text);
    if (!message) {
        QDX_FUZZ_CHECK(!message.error().empty());
        QDX_FUZZ_CHECK(ipc::posted_message_error_script(message.error()).starts_with("console.error(\""));
        return 0;
    }

    for (auto const& [name, value] : message->headers.entries()) {
        QDX_FUZZ_CHECK(support::is_valid_header_name(name));
        QDX_FUZZ_CHECK(support::is_valid_header_value(value));
    }

    // Answer with the payload, both as a success and as a failure.
    auto const payload_text = message->payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto const ok = ipc::message_answer_script(
        ipc::InvokeResponse::ok(ipc::InvokeResponseBody::json(payload_text)), message->callback, message->error);
    QDX_FUZZ_CHECK(ok.find(std::to_string(message->callback)) != std::string::npos);
    auto const err = ipc::message_answer_script(ipc::InvokeResponse::err(message->payload), message->callback, message->error);
    QDX_FUZZ_CHECK(err.find(std::to_string(message->error)) != std::string::npos);
    return 0;
}
