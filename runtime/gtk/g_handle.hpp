// GHandle: sole ownership of a GLib allocation that is not a GObject (a GError, a string, a
// GBytes, a GMainLoop, a GVariant, a list), released with its own free function on destruction.
// GObjectPtr (gobject_ptr.hpp) is the counterpart for GObjects.
#pragma once

#include <glib.h>

#include <string>
#include <utility>

namespace corvane::runtime::gtk {

template <typename T, auto Free>
class GHandle {
public:
    GHandle() = default;
    // Takes over what the caller owns (a "transfer full" result).
    explicit GHandle(T* value)
        : m_value(value)
    {
    }
    GHandle(const GHandle&) = delete;
    GHandle& operator=(const GHandle&) = delete;
    GHandle(GHandle&& other) noexcept
        : m_value(std::exchange(other.m_value, nullptr))
    {
    }
    GHandle& operator=(GHandle&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_value, nullptr));
        return *this;
    }
    ~GHandle() { reset(); }

    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

    // Hands the value over to a call that takes ownership.
    [[nodiscard]] T* release() { return std::exchange(m_value, nullptr); }
    void reset(T* value = nullptr)
    {
        if (auto* old = std::exchange(m_value, value))
            Free(old);
    }
    // For an out-parameter that hands over ownership (GError**, gchar**): what was held goes first.
    T** out()
    {
        reset();
        return &m_value;
    }

private:
    T* m_value { nullptr };
};

using GErrorHandle = GHandle<GError, g_error_free>;
using GCharHandle = GHandle<gchar, g_free>;
using GStrvHandle = GHandle<gchar*, g_strfreev>;
using GBytesHandle = GHandle<GBytes, g_bytes_unref>;
using GMainLoopHandle = GHandle<GMainLoop, g_main_loop_unref>;
using GVariantHandle = GHandle<GVariant, g_variant_unref>;
using GListHandle = GHandle<GList, g_list_free>;

// A string GLib hands over, as text (empty for null); the GLib copy is freed.
inline std::string take_string(gchar* text)
{
    GCharHandle const owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

}
