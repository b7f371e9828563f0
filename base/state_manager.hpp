// StateManager: values the application manages for its plugins and commands, one per type
// (the channel data queue, the process's arguments, …). Set at start-up, read from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace corvane {

class StateManager {
public:
    // Stores the value unless one of its type is already there; answers whether it was stored.
    template <typename T>
    bool manage(std::shared_ptr<T> value)
    {
        std::lock_guard const lock(m_mutex);
        return m_values.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // The value of that type, or null.
    template <typename T>
    std::shared_ptr<T> get() const
    {
        std::lock_guard const lock(m_mutex);
        auto const found = m_values.find(std::type_index(typeid(T)));
        return found == m_values.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::type_index, std::shared_ptr<void>> m_values;
};

}
