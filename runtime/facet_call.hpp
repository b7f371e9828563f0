// call_facet: calls a member of one of the platform's facets, named by its pointer
// (&WindowSystem::title, &WebviewHost::url...), on the object it concerns, and answers
// as a Result. The dispatchers forward every plain query and command through it.
// Main thread only, as the facets are.
#pragma once

#include "base/result.hpp"
#include "runtime/platform.hpp"

#include <functional>
#include <type_traits>

namespace corvane::runtime {

namespace facet_detail {

    template <typename>
    struct MemberClass;
    template <typename Function, typename Class>
    struct MemberClass<Function Class::*> {
        using type = Class;
    };

    template <typename>
    inline constexpr bool is_result = false;
    template <typename T>
    inline constexpr bool is_result<Result<T>> = true;

    template <typename Facet>
    Facet& facet_of(Platform& platform)
    {
        if constexpr (std::is_same_v<Facet, WindowSystem>)
            return platform.windows();
        else if constexpr (std::is_same_v<Facet, WebviewHost>)
            return platform.webviews();
        else if constexpr (std::is_same_v<Facet, Menus>)
            return platform.menus();
        else {
            static_assert(std::is_same_v<Facet, Notifications>, "a member of a platform facet");
            return platform.notifications();
        }
    }

}

// The member gets `id` first when it takes one (a window's or a web view's), and only `args`
// otherwise (the monitors, the cursor). A bare answer is wrapped in a Result; void stays void.
template <auto Member, typename Id, typename... Args>
auto call_facet(Platform& platform, Id id, const Args&... args)
{
    using Facet = typename facet_detail::MemberClass<decltype(Member)>::type;
    Facet& facet = facet_detail::facet_of<Facet>(platform);
    auto const call = [&]() -> decltype(auto) {
        if constexpr (std::is_invocable_v<decltype(Member), Facet&, Id, const Args&...>)
            return std::invoke(Member, facet, id, args...);
        else
            return std::invoke(Member, facet, args...);
    };
    using Answer = decltype(call());
    if constexpr (std::is_void_v<Answer> || facet_detail::is_result<Answer>)
        return call();
    else
        return Result<Answer>(call());
}

}
