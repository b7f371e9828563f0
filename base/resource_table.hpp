// ResourceTable: native objects a page refers to by number (images, menus, menu items). Each web
// view, each window and the application own one; a command uses the table of the web view that
// made the call. Ids are drawn at random, so a page cannot guess another page's objects. Any
// thread: every table has its own lock.
#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace corvane {

using ResourceId = std::uint32_t;

// The base of everything a table holds; lookups check the exact dynamic type.
class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    // Stores the object under a fresh random id (stops the program when the random source fails).
    ResourceId add(std::shared_ptr<Resource> resource);

    // The object under `id` when it is exactly a T; otherwise "The resource id … is invalid.".
    template <typename T>
    Result<std::shared_ptr<T>> get(ResourceId id) const
    {
        auto resource = find(id);
        if (!resource || typeid(*resource) != typeid(T))
            return tl::unexpected(Error::bad_resource_id(id));
        return std::static_pointer_cast<T>(std::move(resource));
    }

    // Drops the table's reference; the object lives on while others hold it.
    Result<void> close(ResourceId id);
    void clear();

private:
    std::shared_ptr<Resource> find(ResourceId id) const;

    mutable std::mutex m_mutex;
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
};

}
