// Guarded<T>: a value with the mutex that guards it, so the two cannot drift apart.
// with(fn) locks, calls fn with the value, unlocks, and returns what fn returned.
#pragma once

#include <mutex>
#include <utility>

namespace corvane {

template <typename T, typename Mutex = std::mutex>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value))
    {
    }

    template <typename Function>
    decltype(auto) with(Function&& function)
    {
        std::lock_guard const lock(m_mutex);
        return std::forward<Function>(function)(m_value);
    }

    template <typename Function>
    decltype(auto) with(Function&& function) const
    {
        std::lock_guard const lock(m_mutex);
        return std::forward<Function>(function)(m_value);
    }

private:
    mutable Mutex m_mutex;
    T m_value {};
};

}
