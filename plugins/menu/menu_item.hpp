// The menu model: menus, submenus and the four item kinds (plain, check, icon, predefined).
// These objects are the menus themselves; a backend only ever shows copies (MenuSnapshot) made
// from them by snapshot(). A page holds them through resource tables, so every kind is its own
// class and a lookup checks the exact one.
//
// Any thread: every mutable field sits behind one process-wide menu lock, taken by each
// member for its own duration. Nothing here talks to the platform; whoever changes a menu that
// is shown asks the MenuManager to show it again.
#pragma once

#include "base/resource_table.hpp"
#include "base/result.hpp"
#include "runtime/menu_snapshot.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::plugins {

// The ids of the top-level submenus that become the system's Window and Help menus.
constexpr std::string_view window_menu_id = "__corvane_window_menu__";
constexpr std::string_view help_menu_id = "__corvane_help_menu__";

enum class ItemKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

std::string_view item_kind_name(ItemKind kind);
std::optional<ItemKind> parse_item_kind(std::string_view name);
// The names of ItemKind, in its order.
std::span<const std::string_view> item_kind_names();

enum class PredefinedKind {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    Services,
    BringAllToFront,
    About,
};

// The names of the kinds a plain text names (all but About), in the order of PredefinedKind.
std::span<const std::string_view> predefined_kind_names();
std::optional<PredefinedKind> parse_predefined_kind(std::string_view name);

// A title without its mnemonic markers: every single '&' goes, "&&" becomes "&".
std::string strip_mnemonic(std::string_view text);

// The next value of the process-wide item counter; items made without an id take it as theirs.
std::uint32_t next_menu_item_number();

class MenuNode : public Resource {
public:
    ItemKind kind() const { return m_kind; }
    const std::string& id() const { return m_id; }
    // Unique in the process: what a backend reports an activation with.
    std::uint32_t handle() const { return m_handle; }

    std::string text() const;
    void set_text(std::string text);
    bool is_enabled() const;
    void set_enabled(bool enabled);
    bool is_checked() const;
    void set_checked(bool checked);
    std::optional<runtime::Accelerator> accelerator() const;
    void set_accelerator(std::optional<runtime::Accelerator> accelerator);
    std::optional<runtime::MenuIcon> icon() const;
    void set_icon(std::optional<runtime::MenuIcon> icon);

    bool is_container() const { return m_kind == ItemKind::Menu || m_kind == ItemKind::Submenu; }

    // Containers only. Adding an item that would contain its own container, or a menu, fails.
    Result<void> append(std::shared_ptr<MenuNode> item);
    Result<void> prepend(std::shared_ptr<MenuNode> item);
    Result<void> insert(std::shared_ptr<MenuNode> item, std::size_t position);
    // Removes the first occurrence; fails when the item is not a child.
    Result<void> remove(const MenuNode& item);
    std::shared_ptr<MenuNode> remove_at(std::size_t position);
    std::vector<std::shared_ptr<MenuNode>> items() const;
    // The direct child with that id.
    std::shared_ptr<MenuNode> get(std::string_view id) const;
    // The item with that handle: this node or any descendant.
    std::shared_ptr<MenuNode> find_by_handle(std::uint32_t handle);

    // Check items switch on activation.
    void toggle_checked();

    // Predefined items only.
    std::optional<PredefinedKind> predefined() const { return m_predefined; }
    const runtime::AboutDialog& about() const { return m_about; }

protected:
    MenuNode(ItemKind kind, std::optional<std::string> id);

private:
    friend struct MenuNodeAccess;

    Result<void> check_child(const MenuNode& item) const;

    ItemKind m_kind {};
    std::uint32_t m_handle {};
    std::string m_id {};

    // Guarded by the process-wide menu lock.
    std::string m_text {};
    bool m_enabled { true };
    bool m_checked { false };
    std::optional<runtime::Accelerator> m_accelerator {};
    std::optional<runtime::MenuIcon> m_icon {};
    std::vector<std::shared_ptr<MenuNode>> m_children {};

protected:
    std::optional<PredefinedKind> m_predefined {};
    runtime::AboutDialog m_about {};
};

// The fields items are made from; which ones count depends on the kind.
struct ItemOptions {
    std::optional<std::string> id {};
    std::string text {};
    bool enabled { true };
    bool checked { false };
    std::optional<runtime::Accelerator> accelerator {};
    std::optional<runtime::MenuIcon> icon {};
};

class Menu final : public MenuNode {
public:
    explicit Menu(std::optional<std::string> id = std::nullopt)
        : MenuNode(ItemKind::Menu, std::move(id))
    {
    }
};

class Submenu final : public MenuNode {
public:
    explicit Submenu(const ItemOptions& options);
};

class MenuItem final : public MenuNode {
public:
    explicit MenuItem(const ItemOptions& options);
};

class CheckMenuItem final : public MenuNode {
public:
    explicit CheckMenuItem(const ItemOptions& options);
};

class IconMenuItem final : public MenuNode {
public:
    explicit IconMenuItem(const ItemOptions& options);
};

class PredefinedMenuItem final : public MenuNode {
public:
    // `app_name` completes the default titles of About, Hide and Quit.
    PredefinedMenuItem(
        PredefinedKind kind, std::optional<std::string> text, std::string_view app_name, runtime::AboutDialog about = {});
};

// The object under `rid` in the table, when it is of that kind; otherwise the resource-id error.
Result<std::shared_ptr<MenuNode>> lookup_menu_node(const ResourceTable& table, ResourceId rid, ItemKind kind);

// The copy a backend shows.
runtime::MenuSnapshot snapshot(const MenuNode& menu);

// The default title and shortcut of a predefined item (shortcuts use Control where the system
// menus of other platforms use Command).
std::string predefined_title(PredefinedKind kind, std::string_view app_name);
std::optional<runtime::Accelerator> predefined_accelerator(PredefinedKind kind);

}
