// GObjectPtr: one strong reference to a GObject, released on destruction. Copies take their
// own reference; g_object_ref and g_object_unref are thread-safe, so a copy may travel to any
// thread (a scheme request waiting for its answer does). Other GLib allocations are held by
// GHandle (g_handle.hpp).
#pragma once

#include <glib-object.h>

#include <utility>

namespace corvane::runtime::gtk {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;

    // Takes over a reference the caller owns (a constructor's result, a "transfer full" return).
    static GObjectPtr adopt(T* object)
    {
        GObjectPtr pointer;
        pointer.m_object = object;
        return pointer;
    }

    // Takes a new reference; floating references are sunk.
    static GObjectPtr retain(T* object)
    {
        GObjectPtr pointer;
        pointer.m_object = object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr;
        return pointer;
    }

    GObjectPtr(const GObjectPtr& other)
        : m_object(other.m_object ? static_cast<T*>(g_object_ref(other.m_object)) : nullptr)
    {
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object { nullptr };
};

}
