// The menus a backend shows, as plain values. The framework keeps the menus themselves (their
// items, texts and states); a backend receives a copy each time a shown menu changes and
// builds its native widgets from it. Every item carries its handle, a number unique in the
// process, and the backend reports an activation with that handle, never with a native pointer.
#pragma once

#include "base/geometry.hpp"
#include "runtime/ids.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::runtime {

// A keyboard shortcut. `key` is an X keysym name ("q", "F5", "Page_Up", "plus"), the one
// spelling every backend can map to its own key codes.
struct Accelerator {
    bool shift { false };
    bool control { false };
    bool alt { false };
    bool super { false };
    std::string key {};

    bool operator==(const Accelerator&) const = default;
};

// An item's picture: a themed icon by name (freedesktop naming), or, without a name, pixels.
struct MenuIcon {
    std::string name {};
    RgbaImage image {};

    bool operator==(const MenuIcon&) const = default;
};

// The standard actions a backend performs itself, on the window the menu belongs to.
enum class EditingCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// What the standard About dialog shows; absent fields (and an empty list of authors) are left
// out. A menu's About item carries one, as the page described it.
struct AboutDialog {
    std::optional<std::string> name {};
    std::optional<std::string> version {};
    std::optional<std::string> short_version {};
    std::vector<std::string> authors {};
    std::optional<std::string> comments {};
    std::optional<std::string> copyright {};
    std::optional<std::string> license {};
    std::optional<std::string> website {};
    std::optional<std::string> website_label {};
    std::optional<std::string> credits {};
    std::optional<MenuIcon> icon {};
};

struct MenuItemSnapshot {
    enum class Kind {
        Normal,
        Check,
        Submenu,
        Separator,
        // A predefined item the window system has no counterpart for on this platform
        // (Services, Hide Others, …): a backend may leave it out.
        Unsupported,
    };

    std::uint32_t handle {};
    Kind kind { Kind::Normal };
    // As the user sees it, mnemonic markers already removed.
    std::string text {};
    bool enabled { true };
    bool checked { false };
    std::optional<Accelerator> accelerator {};
    std::optional<MenuIcon> icon {};
    std::vector<MenuItemSnapshot> children {};
};

struct MenuSnapshot {
    std::uint32_t handle {};
    std::vector<MenuItemSnapshot> items {};
};

// Called from the loop (never from inside a Platform call) with the window whose menu bar or
// context menu held the item, and the item's handle.
using MenuHandler = std::function<void(WindowId, std::uint32_t handle)>;

}
