// The process-wide notification identity.
#include "plugins/notification/application_identity.hpp"

#include <mutex>

namespace qdx::notification {

namespace {

    struct Identity {
        std::mutex mutex;
        std::optional<std::string> value;
    };

    // A function-local static is built on first use in a thread-safe way, so the mutex exists
    // before any registration or read, whatever the order of static initialisation.
    Identity& identity()
    {
        static Identity instance;
        return instance;
    }

}

IdentityRegistration register_application_identity(std::string_view identifier)
{
    auto& state = identity();
    std::lock_guard const lock(state.mutex);
    // The first registration wins; later ones leave the stored value untouched.
    if (state.value)
        return IdentityRegistration::AlreadySet;
    state.value = std::string(identifier);
    return IdentityRegistration::Registered;
}

std::optional<std::string> application_identity()
{
    auto& state = identity();
    std::lock_guard const lock(state.mutex);
    return state.value;
}

}
