// Expected<T>: the result type of the general facilities. They know nothing of the framework,
// so their failures are plain texts; callers in the framework wrap them in an Error.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace corvane::support {

template <typename T>
using Expected = tl::expected<T, std::string>;

inline tl::unexpected<std::string> failure(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

}
