// Answers built as insertion-ordered JSON (geometry_json.hpp): the work runs on the shared task
// pool, like every async command, and its value is answered as compact JSON text with its
// members in the order they were written.
#pragma once

#include "base/result.hpp"
#include "core/app_manager.hpp"
#include "core/command_plugin.hpp"
#include "ipc/invoke.hpp"
#include "plugins/window/geometry_json.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane::plugins {

// Compact JSON text; a value the writer refuses (a text that is not UTF-8, say a monitor name
// from a broken driver) is the JSON error instead of an exception.
Result<ipc::InvokeResponseBody> ordered_body(const OrderedJson& value);

// Pool work whose result answers the call.
PoolWork ordered_work(std::function<Result<OrderedJson>()> work);

// For the commands the grants never let through and that have no native operation here: if a
// grant ever let one pass, the page still gets the answer it gets today.
void answer_refused(CommandPlugin& family, ipc::Invoke& invoke);

// The answer of an operation that gives nothing back: null.
Result<OrderedJson> done(Result<void> result);

template <typename T, typename Convert> Result<OrderedJson> to_json(Result<T> result, Convert convert)
{
    if (!result)
        return fail(result.error());
    return convert(*result);
}

// Commands on the window or web view a call addresses (the caller's own unless `label` names
// another): `Read` reads the command's own arguments (those after `label`) on the main thread
// and makes the work, which runs on the task pool once `Select` has found the target there.
template <typename Target> using TargetWork = std::function<Result<OrderedJson>(const Target&)>;
template <typename Target>
using TargetSelector = Result<Target> (*)(
    AppManager& manager, const std::shared_ptr<const Webview>& caller, const std::optional<std::string>& label);
template <typename Target> using TargetWorkReader = Result<TargetWork<Target>> (*)(const ipc::CommandArg& args);

template <typename Target, TargetSelector<Target> Select, TargetWorkReader<Target> Read>
Result<PoolWork> target_command(CommandPlugin& family, ipc::Invoke& invoke)
{
    auto const args = arguments(invoke);
    auto label = args.optional<std::string>("label");
    if (!label)
        return fail(label.error());
    auto work = Read(args);
    if (!work)
        return fail(work.error());
    return ordered_work([app = family.app(), caller = invoke.message.webview, label = std::move(*label),
                            work = std::move(*work)]() -> Result<OrderedJson> {
        auto const target = Select(app.manager(), caller, label);
        if (!target)
            return fail(target.error());
        return work(*target);
    });
}

// The reader of a command without arguments of its own.
template <typename Target, Result<OrderedJson> (*Work)(const Target&)>
Result<TargetWork<Target>> no_arguments(const ipc::CommandArg&)
{
    return TargetWork<Target>(Work);
}

}
