// Result<T>: the value of an operation that a caller can see fail, or the Error that says why.
#pragma once

#include "base/error.hpp"

#include <tl/expected.hpp>

namespace corvane {

// Only members that std::expected also has are used (and_then, transform, or_else, value_or),
// so that moving to <expected> later is a change of this line alone.
template <typename T>
using Result = tl::expected<T, Error>;

using tl::unexpected;

inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}
