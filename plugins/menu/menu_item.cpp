// The menu model.
#include "plugins/menu/menu_item.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace corvane::plugins {

namespace {

    // One lock for every menu object: menus share items, so a change and a snapshot of two
    // menus holding the same item must not interleave. Never held while calling out.
    std::mutex& menu_lock()
    {
        // A function-local static, initialised once in a thread-safe way.
        static std::mutex mutex;
        return mutex;
    }

    // The position of a name is the enum value it stands for, in both directions, so each array's
    // order must follow its enum.
    constexpr std::array<std::string_view, 6> kind_names { "Menu", "MenuItem", "Predefined", "Submenu", "Check",
        "Icon" };

    constexpr std::array<std::string_view, 17> predefined_names { "Separator", "Copy", "Cut", "Paste", "SelectAll",
        "Undo", "Redo", "Minimize", "Maximize", "Fullscreen", "Hide", "HideOthers", "ShowAll", "CloseWindow", "Quit",
        "Services", "BringAllToFront" };

    // Every predefined shortcut is Control plus a key, with optional Shift or Alt, and never
    // Super.
    runtime::Accelerator control(std::string key, bool shift = false, bool alt = false)
    {
        return { .shift = shift, .control = true, .alt = alt, .super = false, .key = std::move(key) };
    }

    // Text that is all whitespace gives empty, so an empty app name turns "Quit " into "Quit".
    std::string trimmed(std::string text)
    {
        auto const first = text.find_first_not_of(" \t\n\r");
        if (first == std::string::npos)
            return {};
        auto const last = text.find_last_not_of(" \t\n\r");
        return text.substr(first, last - first + 1);
    }

    // The root Menu and a Submenu both snapshot as Submenu; a predefined item maps by its
    // predefined kind.
    runtime::MenuItemSnapshot::Kind snapshot_kind(const MenuNode& node)
    {
        using Kind = runtime::MenuItemSnapshot::Kind;
        switch (node.kind()) {
        case ItemKind::Menu:
        case ItemKind::Submenu:
            return Kind::Submenu;
        case ItemKind::Check:
            return Kind::Check;
        case ItemKind::MenuItem:
        case ItemKind::Icon:
            return Kind::Normal;
        case ItemKind::Predefined:
            break;
        }
        // Reached only for Predefined items, whose constructor sets the predefined kind.
        switch (*node.predefined()) {
        case PredefinedKind::Separator:
            return Kind::Separator;
        // No counterpart on this platform's window systems.
        case PredefinedKind::Services:
        case PredefinedKind::HideOthers:
        case PredefinedKind::ShowAll:
        case PredefinedKind::BringAllToFront:
            return Kind::Unsupported;
        default:
            return Kind::Normal;
        }
    }

}

std::string_view item_kind_name(ItemKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::optional<ItemKind> parse_item_kind(std::string_view name)
{
    auto const found = std::find(kind_names.begin(), kind_names.end(), name);
    if (found == kind_names.end())
        return std::nullopt;
    return static_cast<ItemKind>(found - kind_names.begin());
}

std::span<const std::string_view> item_kind_names() { return kind_names; }

std::span<const std::string_view> predefined_kind_names() { return predefined_names; }

// The index of a found name is cast to PredefinedKind; names are case-sensitive.
std::optional<PredefinedKind> parse_predefined_kind(std::string_view name)
{
    auto const found = std::find(predefined_names.begin(), predefined_names.end(), name);
    if (found == predefined_names.end())
        return std::nullopt;
    return static_cast<PredefinedKind>(found - predefined_names.begin());
}

// A single & is dropped and && keeps one &: "Cu&t" gives "Cut" and "A&&B" gives "A&B"; a trailing
// lone & is dropped.
std::string strip_mnemonic(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

// fetch_add returns the value before the add, so the first item is 0, and concurrent constructors
// still get distinct numbers.
std::uint32_t next_menu_item_number()
{
    static std::atomic<std::uint32_t> counter { 0 };
    return counter.fetch_add(1);
}

// About, Hide and Quit carry the app name and are trimmed; the other titles are fixed and lose
// their mnemonics, so "C&lose Window" becomes "Close Window".
std::string predefined_title(PredefinedKind kind, std::string_view app_name)
{
    std::string_view raw;
    switch (kind) {
    case PredefinedKind::Separator:
        return {};
    case PredefinedKind::About:
        return trimmed("About " + std::string(app_name));
    case PredefinedKind::Hide:
        return trimmed("Hide " + std::string(app_name));
    case PredefinedKind::Quit:
        return trimmed("Quit " + std::string(app_name));
    case PredefinedKind::Copy:
        raw = "&Copy";
        break;
    case PredefinedKind::Cut:
        raw = "Cu&t";
        break;
    case PredefinedKind::Paste:
        raw = "&Paste";
        break;
    case PredefinedKind::SelectAll:
        raw = "Select &All";
        break;
    case PredefinedKind::Undo:
        raw = "Undo";
        break;
    case PredefinedKind::Redo:
        raw = "Redo";
        break;
    case PredefinedKind::Minimize:
        raw = "&Minimize";
        break;
    case PredefinedKind::Maximize:
        raw = "Zoom";
        break;
    case PredefinedKind::Fullscreen:
        raw = "Toggle Full Screen";
        break;
    case PredefinedKind::HideOthers:
        raw = "Hide Others";
        break;
    case PredefinedKind::ShowAll:
        raw = "Show All";
        break;
    case PredefinedKind::CloseWindow:
        raw = "C&lose Window";
        break;
    case PredefinedKind::Services:
        raw = "Services";
        break;
    case PredefinedKind::BringAllToFront:
        raw = "Bring All to Front";
        break;
    }
    return strip_mnemonic(raw);
}

// Examples: HideOthers is Control+Alt+H and Redo is Control+Shift+Z; kinds not listed have no
// shortcut.
std::optional<runtime::Accelerator> predefined_accelerator(PredefinedKind kind)
{
    switch (kind) {
    case PredefinedKind::Hide:
        return control("h");
    case PredefinedKind::HideOthers:
        return control("h", false, true);
    case PredefinedKind::Quit:
        return control("q");
    case PredefinedKind::CloseWindow:
        return control("w");
    case PredefinedKind::Undo:
        return control("z");
    case PredefinedKind::Redo:
        return control("z", true);
    case PredefinedKind::Cut:
        return control("x");
    case PredefinedKind::Copy:
        return control("c");
    case PredefinedKind::Paste:
        return control("v");
    case PredefinedKind::SelectAll:
        return control("a");
    case PredefinedKind::Minimize:
        return control("m");
    // Desktops here toggle full screen with F11; Control+Super+F would shadow the page's Find.
    case PredefinedKind::Fullscreen:
        return runtime::Accelerator { .key = "F11" };
    default:
        return std::nullopt;
    }
}

// An item made without an id uses its handle number as id: handle 7 gives "7".
MenuNode::MenuNode(ItemKind kind, std::optional<std::string> id)
    : m_kind(kind)
    , m_handle(next_menu_item_number())
    , m_id(id ? std::move(*id) : std::to_string(m_handle))
{
}

// Each accessor takes the shared menu lock and returns a copy.
std::string MenuNode::text() const
{
    std::lock_guard const lock(menu_lock());
    return m_text;
}

void MenuNode::set_text(std::string text)
{
    std::lock_guard const lock(menu_lock());
    m_text = std::move(text);
}

bool MenuNode::is_enabled() const
{
    std::lock_guard const lock(menu_lock());
    return m_enabled;
}

void MenuNode::set_enabled(bool enabled)
{
    std::lock_guard const lock(menu_lock());
    m_enabled = enabled;
}

bool MenuNode::is_checked() const
{
    std::lock_guard const lock(menu_lock());
    return m_checked;
}

void MenuNode::set_checked(bool checked)
{
    std::lock_guard const lock(menu_lock());
    m_checked = checked;
}

// Read and write happen under one lock, so concurrent toggles do not cancel each other.
void MenuNode::toggle_checked()
{
    std::lock_guard const lock(menu_lock());
    m_checked = !m_checked;
}

std::optional<runtime::Accelerator> MenuNode::accelerator() const
{
    std::lock_guard const lock(menu_lock());
    return m_accelerator;
}

void MenuNode::set_accelerator(std::optional<runtime::Accelerator> accelerator)
{
    std::lock_guard const lock(menu_lock());
    m_accelerator = std::move(accelerator);
}

std::optional<runtime::MenuIcon> MenuNode::icon() const
{
    std::lock_guard const lock(menu_lock());
    return m_icon;
}

void MenuNode::set_icon(std::optional<runtime::MenuIcon> icon)
{
    std::lock_guard const lock(menu_lock());
    m_icon = std::move(icon);
}

// Reaches private members for the tree walks. Its functions take no lock, so callers must already
// hold the menu lock.
struct MenuNodeAccess {
    static const std::vector<std::shared_ptr<MenuNode>>& children(const MenuNode& node) { return node.m_children; }
    // Depth-first; a node counts as reaching itself.
    static bool reaches(const MenuNode& from, const MenuNode& target)
    {
        if (&from == &target)
            return true;
        return std::any_of(
            from.m_children.begin(), from.m_children.end(), [&](const auto& child) { return reaches(*child, target); });
    }
    // The snapshot text has its mnemonics stripped, and children are filled recursively in order.
    static void fill(const MenuNode& node, runtime::MenuItemSnapshot& snapshot)
    {
        snapshot.handle = node.m_handle;
        snapshot.kind = snapshot_kind(node);
        snapshot.text = strip_mnemonic(node.m_text);
        snapshot.enabled = node.m_enabled;
        snapshot.checked = node.m_checked;
        snapshot.accelerator = node.m_accelerator;
        snapshot.icon = node.m_icon;
        for (auto const& child : node.m_children) {
            runtime::MenuItemSnapshot item;
            fill(*child, item);
            snapshot.children.push_back(std::move(item));
        }
    }
    // Searches descendants in preorder but never matches the node it starts from.
    static std::shared_ptr<MenuNode> find(const MenuNode& node, std::uint32_t handle)
    {
        for (auto const& child : node.m_children) {
            if (child->m_handle == handle)
                return child;
            if (auto found = find(*child, handle))
                return found;
        }
        return nullptr;
    }
};

// Runs under the caller's lock. If this menu is reachable from the item, adding the item would
// close a cycle; this also covers the item being this menu.
Result<void> MenuNode::check_child(const MenuNode& item) const
{
    if (!is_container())
        return fail(Error::wrapped("unexpected menu item kind"));
    if (item.kind() == ItemKind::Menu)
        return fail(Error::menu("a menu cannot be an item of another menu"));
    // A submenu inside itself would make the menu endless.
    if (MenuNodeAccess::reaches(item, *this))
        return fail(Error::menu("a submenu cannot be an item of itself"));
    return {};
}

// The lock is held across both the check and the push, so no other change can slip in between
// them.
Result<void> MenuNode::append(std::shared_ptr<MenuNode> item)
{
    std::lock_guard const lock(menu_lock());
    if (auto checked = check_child(*item); !checked)
        return checked;
    m_children.push_back(std::move(item));
    return {};
}

// Takes no lock itself: insert locks, and std::mutex is not recursive.
Result<void> MenuNode::prepend(std::shared_ptr<MenuNode> item) { return insert(std::move(item), 0); }

// For example, position 10 with three children inserts at 3.
Result<void> MenuNode::insert(std::shared_ptr<MenuNode> item, std::size_t position)
{
    std::lock_guard const lock(menu_lock());
    if (auto checked = check_child(*item); !checked)
        return checked;
    // Past the end appends, as the native menus do.
    position = std::min(position, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
    return {};
}

// Matches only direct children, by address, and removes the first match.
Result<void> MenuNode::remove(const MenuNode& item)
{
    std::lock_guard const lock(menu_lock());
    auto const found
        = std::find_if(m_children.begin(), m_children.end(), [&](const auto& child) { return child.get() == &item; });
    if (found == m_children.end())
        return fail(Error::menu("the item is not in this menu"));
    m_children.erase(found);
    return {};
}

// Out of range gives null rather than failing.
std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position)
{
    std::lock_guard const lock(menu_lock());
    if (position >= m_children.size())
        return nullptr;
    auto item = m_children[position];
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    return item;
}

// Returns a copy, so the caller can walk the children without holding the lock.
std::vector<std::shared_ptr<MenuNode>> MenuNode::items() const
{
    std::lock_guard const lock(menu_lock());
    return m_children;
}

// Looks at direct children only; the first with a matching id wins.
std::shared_ptr<MenuNode> MenuNode::get(std::string_view id) const
{
    std::lock_guard const lock(menu_lock());
    auto const found
        = std::find_if(m_children.begin(), m_children.end(), [&](const auto& child) { return child->id() == id; });
    return found == m_children.end() ? nullptr : *found;
}

// Searches all descendants, not the node itself.
std::shared_ptr<MenuNode> MenuNode::find_by_handle(std::uint32_t handle)
{
    std::lock_guard const lock(menu_lock());
    return MenuNodeAccess::find(*this, handle);
}

// Each setter takes the lock in turn; nothing outside can see the item yet.
Submenu::Submenu(const ItemOptions& options)
    : MenuNode(ItemKind::Submenu, options.id)
{
    set_text(options.text);
    set_enabled(options.enabled);
    set_icon(options.icon);
}

MenuItem::MenuItem(const ItemOptions& options)
    : MenuNode(ItemKind::MenuItem, options.id)
{
    set_text(options.text);
    set_enabled(options.enabled);
    set_accelerator(options.accelerator);
}

CheckMenuItem::CheckMenuItem(const ItemOptions& options)
    : MenuNode(ItemKind::Check, options.id)
{
    set_text(options.text);
    set_enabled(options.enabled);
    set_checked(options.checked);
    set_accelerator(options.accelerator);
}

IconMenuItem::IconMenuItem(const ItemOptions& options)
    : MenuNode(ItemKind::Icon, options.id)
{
    set_text(options.text);
    set_enabled(options.enabled);
    set_accelerator(options.accelerator);
    set_icon(options.icon);
}

// Given text wins over the predefined title. An About dialog with a name uses that name instead of
// app_name. The shortcut is always the predefined one.
PredefinedMenuItem::PredefinedMenuItem(
    PredefinedKind kind, std::optional<std::string> text, std::string_view app_name, runtime::AboutDialog about)
    : MenuNode(ItemKind::Predefined, std::nullopt)
{
    m_predefined = kind;
    m_about = std::move(about);
    if (kind == PredefinedKind::About && m_about.name)
        app_name = *m_about.name;
    set_text(text ? std::move(*text) : predefined_title(kind, app_name));
    set_accelerator(predefined_accelerator(kind));
}

// The stored type must match the requested kind; the found item is then widened to MenuNode. A
// kind outside the switch gives bad_resource_id.
Result<std::shared_ptr<MenuNode>> lookup_menu_node(const ResourceTable& table, ResourceId rid, ItemKind kind)
{
    auto const up = [](auto found) -> Result<std::shared_ptr<MenuNode>> {
        if (!found)
            return fail(found.error());
        return std::shared_ptr<MenuNode>(std::move(*found));
    };
    switch (kind) {
    case ItemKind::Menu:
        return up(table.get<Menu>(rid));
    case ItemKind::MenuItem:
        return up(table.get<MenuItem>(rid));
    case ItemKind::Predefined:
        return up(table.get<PredefinedMenuItem>(rid));
    case ItemKind::Submenu:
        return up(table.get<Submenu>(rid));
    case ItemKind::Check:
        return up(table.get<CheckMenuItem>(rid));
    case ItemKind::Icon:
        return up(table.get<IconMenuItem>(rid));
    }
    return fail(Error::bad_resource_id(rid));
}

// One lock covers the whole tree walk, so the snapshot stays consistent. Only the root's handle
// and children are kept, not its own text or flags.
runtime::MenuSnapshot snapshot(const MenuNode& menu)
{
    std::lock_guard const lock(menu_lock());
    runtime::MenuItemSnapshot root;
    MenuNodeAccess::fill(menu, root);
    return runtime::MenuSnapshot { root.handle, std::move(root.children) };
}

}
