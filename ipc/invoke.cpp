// Answers of page calls: the one-shot resolver and the JSON forms of results.
#include "ipc/invoke.hpp"

namespace corvane::ipc {

Result<std::string> to_json_text(const Json& value)
{
    try {
        return value.dump();
    } catch (const Json::exception& exception) {
        return fail(Error::json(exception.what()));
    }
}

InvokeResolver::InvokeResolver(Responder responder, std::string cmd, CallbackId callback, CallbackId error)
    : m_slot(std::make_shared<Slot>())
    , m_cmd(std::move(cmd))
    , m_callback(callback)
    , m_error(error)
{
    m_slot->responder = std::move(responder);
}

void InvokeResolver::respond_with(InvokeResponse response) const
{
    // The responder is moved out under the lock, so only the first caller finds one and answered()
    // reports true from then on; it is then called with the lock already released.
    std::optional<Responder> responder;
    {
        std::lock_guard const lock(m_slot->mutex);
        responder.swap(m_slot->responder);
    }
    // A second answer is a programming error; it goes nowhere rather than reaching the page twice.
    if (responder && *responder)
        (*responder)(std::move(response));
}

bool InvokeResolver::answered() const
{
    std::lock_guard const lock(m_slot->mutex);
    return !m_slot->responder.has_value();
}

void InvokeResolver::resolve(const Json& value) const
{
    auto text = to_json_text(value);
    // A value that cannot be serialized still gets exactly one answer: its error's text is sent as
    // a rejection.
    if (!text)
        return reject(Json(text.error().text()));
    respond_with(InvokeResponse::ok(InvokeResponseBody::json(std::move(*text))));
}

void InvokeResolver::resolve_raw(support::Bytes bytes) const
{
    respond_with(InvokeResponse::ok(InvokeResponseBody::raw(std::move(bytes))));
}

void InvokeResolver::reject(Json value) const { respond_with(InvokeResponse::err(std::move(value))); }

void InvokeResolver::respond(Result<Json> result) const
{
    // A failed result reaches the page through invoke_error, as a JSON string holding the error's
    // text.
    if (!result)
        return invoke_error(result.error());
    resolve(*result);
}

void InvokeResolver::respond_body(Result<InvokeResponseBody> result) const
{
    if (!result)
        return invoke_error(result.error());
    respond_with(InvokeResponse::ok(std::move(*result)));
}

}
