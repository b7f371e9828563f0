// Ordered JSON answers from the task pool.
#include "plugins/window/ordered_answer.hpp"

#include "core/dispatch.hpp"

namespace corvane::plugins {

Result<ipc::InvokeResponseBody> ordered_body(const OrderedJson& value)
{
    // nlohmann's dump throws on a string that is not valid UTF-8. The exception is caught here and
    // becomes a JSON error instead.
    try {
        return ipc::InvokeResponseBody::json(value.dump());
    } catch (const OrderedJson::exception& exception) {
        return fail(Error::json(exception.what()));
    }
}

Result<OrderedJson> done(Result<void> result)
{
    if (!result)
        return fail(result.error());
    return OrderedJson(nullptr);
}

PoolWork ordered_work(std::function<Result<OrderedJson>()> work)
{
    // Nothing runs until the pool calls the returned function. A failed work is answered as an
    // invoke error, and a body that fails to serialise is answered through respond_body.
    return [work = std::move(work)](const ipc::InvokeResolver& resolver) {
        auto result = work();
        if (!result)
            return resolver.invoke_error(result.error());
        resolver.respond_body(ordered_body(*result));
    };
}

void answer_refused(CommandPlugin&, ipc::Invoke& invoke)
{
    // The rejection names the command that was called, in the same form the ACL check uses.
    invoke.resolver.reject(Json(ipc::not_allowed_by_acl(invoke.resolver.cmd())));
}

}
