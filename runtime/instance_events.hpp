// What a backend reports for a request of its single instance: Open as Opened (with the other
// launch's token, none for this launch's own links), Reopen as Reopen.
#pragma once

#include "runtime/platform_event.hpp"
#include "runtime/single_instance.hpp"

#include <utility>

namespace corvane::runtime {

inline PlatformEvent instance_event(InstanceRequest request)
{
    if (request.kind == InstanceRequest::Kind::Reopen)
        return platform_event::Reopen { request.activation_token.value_or("") };
    return platform_event::Opened { std::move(request.urls), std::move(request.activation_token) };
}

}
