// The identity under which this process posts notifications: set once, by the first
// notification shown, and never changed afterwards. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qdx::notification {

enum class IdentityRegistration { Registered, AlreadySet };

// Makes `identifier` the identity unless one is already set, which is then reported.
IdentityRegistration register_application_identity(std::string_view identifier);

// The registered identity, if any.
std::optional<std::string> application_identity();

}
