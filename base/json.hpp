// JSON values. nlohmann's default object is a std::map, so keys are always sorted and
// serialization with dump() is compact: both are part of the page-facing wire format.
#pragma once

#include <nlohmann/json.hpp>

namespace corvane {

using Json = nlohmann::json;

}
