/*
 * Keeps a lock-guarded map from random 32-bit ids to shared resource objects. add draws ids until
 * one is free, and find hands out a shared reference. close and clear take objects out under the
 * lock, but those objects are released only after the lock is dropped.
 */
#include "base/resource_table.hpp"

#include "base/panic.hpp"
#include "support/entropy.hpp"

#include <array>
#include <cstring>

namespace corvane {

namespace {

    ResourceId random_id()
    {
        std::array<std::byte, sizeof(ResourceId)> bytes {};
        if (!support::fill_random(bytes))
            panic("failed to get random bytes");
        ResourceId id {};
        // The random bytes become the id exactly as they lie in memory.
        std::memcpy(&id, bytes.data(), sizeof id);
        return id;
    }

}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource)
{
    std::lock_guard const lock(m_mutex);
    auto id = random_id();
    // Redrawing while an id is taken keeps ids unique, and the lock makes the check and the insert
    // one step.
    while (m_resources.contains(id))
        id = random_id();
    m_resources.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const
{
    std::lock_guard const lock(m_mutex);
    auto const found = m_resources.find(id);
    return found == m_resources.end() ? nullptr : found->second;
}

Result<void> ResourceTable::close(ResourceId id)
{
    std::shared_ptr<Resource> released;
    {
        std::lock_guard const lock(m_mutex);
        auto const found = m_resources.find(id);
        if (found == m_resources.end())
            return tl::unexpected(Error::bad_resource_id(id));
        released = std::move(found->second);
        m_resources.erase(found);
    }
    // The object is released outside the lock: its destructor may reach other tables.
    return {};
}

void ResourceTable::clear()
{
    // Declared before the lock, so the swapped-out objects are destroyed after the lock is
    // released.
    std::map<ResourceId, std::shared_ptr<Resource>> released;
    std::lock_guard const lock(m_mutex);
    released.swap(m_resources);
}

}
