// Answers built as insertion-ordered JSON (geometry_json.hpp): the work runs on the shared task
// pool, like every async command, and its value is answered as compact JSON text with its
// members in the order they were written.
#pragma once

#include "base/result.hpp"
#include "core/command_plugin.hpp"
#include "ipc/invoke.hpp"
#include "plugins/window/geometry_json.hpp"

#include <functional>

namespace corvane::plugins {

// Compact JSON text; a value the writer refuses (a text that is not UTF-8, say a monitor name
// from a broken driver) is the JSON error instead of an exception.
Result<ipc::InvokeResponseBody> ordered_body(const OrderedJson& value);

// Pool work whose result answers the call.
PoolWork ordered_work(std::function<Result<OrderedJson>()> work);

// For the commands the grants never let through and that have no native operation here: if a
// grant ever let one pass, the page still gets the answer it gets today.
void answer_refused(const ipc::Invoke& invoke);

}
