// The application's menu bar: which window shows what, and what an activation does.
#include "plugins/menu/menu_manager.hpp"

#include "base/log.hpp"
#include "base/state_manager.hpp"
#include "core/app_manager.hpp"
#include "runtime/runtime_context.hpp"
#include "runtime/window_dispatcher.hpp"

#include <algorithm>

namespace corvane::plugins {

namespace {

    // Maps the six editing kinds to the platform's editing command. Every other kind answers
    // nullopt, which tells perform to fall through to its own switch.
    std::optional<runtime::EditingCommand> editing_command(PredefinedKind kind)
    {
        switch (kind) {
        case PredefinedKind::Undo:
            return runtime::EditingCommand::Undo;
        case PredefinedKind::Redo:
            return runtime::EditingCommand::Redo;
        case PredefinedKind::Cut:
            return runtime::EditingCommand::Cut;
        case PredefinedKind::Copy:
            return runtime::EditingCommand::Copy;
        case PredefinedKind::Paste:
            return runtime::EditingCommand::Paste;
        case PredefinedKind::SelectAll:
            return runtime::EditingCommand::SelectAll;
        default:
            return std::nullopt;
        }
    }

}

// Answers the manager the state already holds. Otherwise it registers a new one and answers what
// the state then holds, so every caller shares the registered instance.
std::shared_ptr<MenuManager> MenuManager::of(StateManager& state)
{
    if (auto existing = state.get<MenuManager>())
        return existing;
    state.manage(std::make_shared<MenuManager>());
    return state.get<MenuManager>();
}

// The handler keeps only a weak pointer, so the backend never keeps the manager alive, and an
// activation that arrives after the manager is gone is dropped. weak_from_this is empty unless a
// shared_ptr owns the manager, which of() ensures.
void MenuManager::install(runtime::NativeRuntimeHandle runtime, runtime::Platform& platform, std::string app_name)
{
    m_runtime = std::move(runtime);
    m_app_name = std::move(app_name);
    // The backend may outlive the application (tests build several on one backend).
    platform.menus().set_menu_handler([weak = weak_from_this()](runtime::WindowId window, std::uint32_t handle) {
        if (auto self = weak.lock())
            self->activate(window, handle);
    });
}

// The Window and Help submenus are registered after the lock is released, because set_windows_menu
// and set_help_menu take the same non-recursive mutex. A null menu clears the application menu but
// leaves the stash and the registered Window and Help submenus as they were.
std::shared_ptr<MenuNode> MenuManager::set_app_menu(std::shared_ptr<MenuNode> menu)
{
    std::shared_ptr<MenuNode> previous;
    {
        std::lock_guard const lock(m_mutex);
        previous = std::exchange(m_app_menu, menu);
        // The stash keeps the menu alive under its id, and a later menu with the same id replaces
        // the earlier entry.
        if (menu)
            m_stash.insert_or_assign(menu->id(), menu);
    }
    // Only top-level submenus count; an item with one of these ids that is no submenu is ignored.
    if (menu) {
        if (auto window = menu->get(window_menu_id); window && window->kind() == ItemKind::Submenu)
            set_windows_menu(window);
        if (auto help = menu->get(help_menu_id); help && help->kind() == ItemKind::Submenu)
            set_help_menu(help);
    }
    // Every known window is shown again, since any window without its own menu shows the
    // application menu.
    show();
    return previous;
}

std::shared_ptr<MenuNode> MenuManager::app_menu() const
{
    std::lock_guard const lock(m_mutex);
    return m_app_menu;
}

// The caller holds m_mutex. A window's own entry wins even when it holds null, so
// set_window_menu(window, nullptr) leaves that window with no menu instead of the application
// menu.
std::shared_ptr<MenuNode> MenuManager::shown_locked(runtime::WindowId window) const
{
    if (auto const found = m_window_menus.find(window); found != m_window_menus.end())
        return found->second;
    return m_app_menu;
}

std::shared_ptr<MenuNode> MenuManager::set_window_menu(runtime::WindowId window, std::shared_ptr<MenuNode> menu)
{
    std::shared_ptr<MenuNode> previous;
    {
        std::lock_guard const lock(m_mutex);
        // Read before the assignment, so a window without its own menu answers the application
        // menu as its previous one.
        previous = shown_locked(window);
        m_window_menus.insert_or_assign(window, std::move(menu));
    }
    show();
    return previous;
}

std::shared_ptr<MenuNode> MenuManager::window_menu(runtime::WindowId window) const
{
    std::lock_guard const lock(m_mutex);
    return shown_locked(window);
}

void MenuManager::set_windows_menu(std::shared_ptr<MenuNode> submenu)
{
    std::lock_guard const lock(m_mutex);
    m_windows_menu = std::move(submenu);
}

void MenuManager::set_help_menu(std::shared_ptr<MenuNode> submenu)
{
    std::lock_guard const lock(m_mutex);
    m_help_menu = std::move(submenu);
}

std::shared_ptr<MenuNode> MenuManager::windows_menu() const
{
    std::lock_guard const lock(m_mutex);
    return m_windows_menu;
}

std::shared_ptr<MenuNode> MenuManager::help_menu() const
{
    std::lock_guard const lock(m_mutex);
    return m_help_menu;
}

// Only windows recorded here get menus from show() and have activations routed to their shown
// menu. Recording an id again replaces its label.
void MenuManager::window_created(runtime::WindowId window, std::string label)
{
    {
        std::lock_guard const lock(m_mutex);
        m_windows.insert_or_assign(window, std::move(label));
    }
    show();
}

// Searches linearly by label, so when labels repeat only the first in id order is forgotten. No
// show() follows, and an unknown label changes nothing.
void MenuManager::window_destroyed(std::string_view label)
{
    std::lock_guard const lock(m_mutex);
    auto const found
        = std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& entry) { return entry.second == label; });
    if (found == m_windows.end())
        return;
    auto const window = found->first;
    m_windows.erase(found);
    m_window_menus.erase(window);
    m_popups.erase(window);
}

void MenuManager::changed() { show(); }

// Before install there is no runtime, so nothing is shown. The work runs on the main thread and
// takes its snapshots there, so each queued call shows the state current when it runs.
void MenuManager::show()
{
    if (!m_runtime)
        return;
    auto const sent = m_runtime->run_on_main_thread([weak = weak_from_this(), context = m_runtime->context()] {
        auto self = weak.lock();
        if (!self)
            return;
        // The pairs are copied under the lock, then snapshotted and sent after it is released, so
        // the platform is never called with m_mutex held. A null menu becomes nullopt, which
        // clears that window's menu.
        std::vector<std::pair<runtime::WindowId, std::shared_ptr<MenuNode>>> shown;
        {
            std::lock_guard const lock(self->m_mutex);
            for (auto const& [window, label] : self->m_windows)
                shown.emplace_back(window, self->shown_locked(window));
        }
        for (auto const& [window, menu] : shown)
            context->platform().menus().set_window_menu(window, menu ? std::optional(snapshot(*menu)) : std::nullopt);
    });
    if (!sent)
        log::debug("failed to show menus: " + sent.error().text());
}

// The popup is remembered per window so that a later activation can find its items, and a second
// popup on the same window replaces the first. The lambda captures the shared_ptr, which keeps the
// menu alive until the main thread snapshots it.
void MenuManager::popup(
    runtime::WindowId window, std::shared_ptr<MenuNode> menu, std::optional<runtime::LogicalPosition> at)
{
    if (!m_runtime || !menu)
        return;
    {
        std::lock_guard const lock(m_mutex);
        m_popups.insert_or_assign(window, menu);
    }
    auto const sent = m_runtime->run_on_main_thread([menu, window, at, context = m_runtime->context()] {
        context->platform().menus().popup_menu(window, snapshot(*menu), at);
    });
    if (!sent)
        log::debug("failed to show a context menu: " + sent.error().text());
}

// The window's shown menu is searched before its popup, and the shown menu only when
// window_created announced the window. The first match wins. find_by_handle runs outside m_mutex
// and relies on the menu lock instead.
void MenuManager::activate(runtime::WindowId window, std::uint32_t handle)
{
    if (!m_runtime)
        return;
    std::vector<std::shared_ptr<MenuNode>> candidates;
    {
        std::lock_guard const lock(m_mutex);
        if (m_windows.contains(window))
            candidates.push_back(shown_locked(window));
        if (auto const found = m_popups.find(window); found != m_popups.end())
            candidates.push_back(found->second);
    }
    std::shared_ptr<MenuNode> item;
    for (auto const& menu : candidates) {
        if (menu && (item = menu->find_by_handle(handle)))
            break;
    }
    if (!item)
        return;

    if (item->kind() == ItemKind::Predefined) {
        perform(m_runtime->context()->platform(), window, *item);
        return;
    }
    // A check item switches before its event is sent, and show() pushes the new checkmark to every
    // window.
    if (item->kind() == ItemKind::Check) {
        item->toggle_checked();
        show();
    }
    if (auto sent = m_runtime->send_menu_event(item->id()); !sent)
        log::debug("failed to send a menu event: " + sent.error().text());
}

void MenuManager::perform(runtime::Platform& platform, runtime::WindowId window, const MenuNode& item)
{
    using runtime::WindowFlag;
    // Precondition: the item is a predefined item, as activate ensures before calling;
    // predefined() is dereferenced without a check.
    auto const kind = *item.predefined();
    // Reads the flag and writes its opposite, and changes nothing when the platform cannot report
    // the flag. Maximize and Fullscreen toggle this way, while Minimize always sets the flag.
    auto const toggle = [&](WindowFlag flag) {
        if (auto const on = platform.windows().flag(window, flag))
            platform.windows().set_flag(window, flag, !*on);
    };
    if (auto const command = editing_command(kind)) {
        platform.menus().editing_command(window, *command);
        return;
    }
    switch (kind) {
    case PredefinedKind::Quit:
        if (auto requested = m_runtime->request_exit(0); !requested)
            log::debug("failed to quit: " + requested.error().text());
        break;
    case PredefinedKind::CloseWindow:
        // As if the close button was pressed: listeners may keep the window.
        if (auto closed = runtime::WindowDispatcher(m_runtime->context(), window).close(); !closed)
            log::debug("failed to close the window: " + closed.error().text());
        break;
    case PredefinedKind::Minimize:
        platform.windows().set_flag(window, WindowFlag::Minimized, true);
        break;
    case PredefinedKind::Maximize:
        toggle(WindowFlag::Maximized);
        break;
    case PredefinedKind::Fullscreen:
        toggle(WindowFlag::Fullscreen);
        break;
    case PredefinedKind::Hide:
        // Linux desktops cannot hide an application: its windows are minimized instead, so
        // they stay in the dock or taskbar, and a later launch brings them back.
        m_runtime->context()->hide_application();
        break;
    case PredefinedKind::About: {
        // Works on a copy, so filling in the name never changes the item. An About without a name
        // is titled with the application name given to install.
        auto about = item.about();
        if (!about.name)
            about.name = m_app_name;
        platform.menus().show_about_dialog(window, std::move(about));
        break;
    }
    default:
        // Separators, and the items that only mean something to other platforms' menu bars.
        break;
    }
}

void MenuManager::on_menu_event(Listener listener)
{
    std::lock_guard const lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

void MenuManager::on_window_menu_event(std::string label, WindowListener listener)
{
    std::lock_guard const lock(m_mutex);
    m_window_listeners.insert_or_assign(std::move(label), std::move(listener));
}

// Both lists are copied under the lock and called after it is released, so a listener may register
// more listeners without deadlocking; those are first heard on the next event. A window listener
// whose label finds no window is skipped but stays registered.
void MenuManager::dispatch(const AppHandle& app, const runtime::run_event::MenuEvent& event)
{
    std::vector<Listener> listeners;
    std::map<std::string, WindowListener, std::less<>> window_listeners;
    {
        std::lock_guard const lock(m_mutex);
        listeners = m_listeners;
        window_listeners = m_window_listeners;
    }
    for (auto const& listener : listeners)
        listener(app, event);
    for (auto const& [label, listener] : window_listeners) {
        if (auto window = app.manager().window(label))
            listener(*window, event);
    }
}

// m_runtime, m_app_name and m_windows survive, so a later show() clears each known window's menu.
// clear itself does not call show().
void MenuManager::clear()
{
    std::lock_guard const lock(m_mutex);
    m_app_menu = nullptr;
    m_window_menus.clear();
    m_popups.clear();
    m_stash.clear();
    m_windows_menu = nullptr;
    m_help_menu = nullptr;
    m_listeners.clear();
    m_window_listeners.clear();
}

}
