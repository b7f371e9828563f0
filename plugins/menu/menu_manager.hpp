// MenuManager: the application's menu bar. It knows which menu each window shows (its own, or
// the application menu), keeps the shown menus alive, pushes a fresh copy to the backend
// whenever one changes, and turns the backend's activations into actions: a predefined item
// does its standard action itself and nothing else hears of it; any other item (a check item
// switches first) becomes a menu event posted to the loop, which the application hands to the
// menu-event listeners and the plugins.
//
// One per application, kept as managed state. Any thread; the backend is only touched on the
// main thread (changes from elsewhere are sent there). Its lock is never held while calling
// the platform or a listener.
#pragma once

#include "core/app_handle.hpp"
#include "plugins/menu/menu_item.hpp"
#include "runtime/ids.hpp"
#include "runtime/native_runtime_handle.hpp"
#include "runtime/platform.hpp"
#include "runtime/run_event.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
class StateManager;
class Window;
}

namespace corvane::plugins {

class MenuManager : public std::enable_shared_from_this<MenuManager> {
public:
    using Listener = std::function<void(const AppHandle&, const runtime::run_event::MenuEvent&)>;
    using WindowListener = std::function<void(const Window&, const runtime::run_event::MenuEvent&)>;

    // The application's manager, made and registered on first use.
    static std::shared_ptr<MenuManager> of(StateManager& state);

    // Main thread, at build: the backend reports activations here from now on. `app_name`
    // completes the titles of the About, Hide and Quit items.
    void install(runtime::NativeRuntimeHandle runtime, runtime::Platform& platform, std::string app_name);
    const std::string& app_name() const { return m_app_name; }

    // Makes the menu the application menu, shown by every window without a menu of its own,
    // and registers its top-level Window and Help submenus (by their fixed ids). Keeps the menu
    // under its id. Answers the previous application menu.
    std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu);
    std::shared_ptr<MenuNode> app_menu() const;
    // Answers what the window showed before (its own menu or the application menu).
    std::shared_ptr<MenuNode> set_window_menu(runtime::WindowId window, std::shared_ptr<MenuNode> menu);
    std::shared_ptr<MenuNode> window_menu(runtime::WindowId window) const;
    void set_windows_menu(std::shared_ptr<MenuNode> submenu);
    void set_help_menu(std::shared_ptr<MenuNode> submenu);
    std::shared_ptr<MenuNode> windows_menu() const;
    std::shared_ptr<MenuNode> help_menu() const;

    void window_created(runtime::WindowId window, std::string label);
    // Forgets the window's menus (by label: the window's id is gone when this is heard of).
    void window_destroyed(std::string_view label);

    // A menu may have changed: shows every window's menu again.
    void changed();
    void popup(runtime::WindowId window, std::shared_ptr<MenuNode> menu, std::optional<runtime::LogicalPosition> at);

    // Main thread: what the backend reports.
    void activate(runtime::WindowId window, std::uint32_t handle);

    void on_menu_event(Listener listener);
    // One listener per window label; a second replaces the first.
    void on_window_menu_event(std::string label, WindowListener listener);
    // Main thread: the application-wide listeners in order, then each window listener whose
    // window still exists.
    void dispatch(const AppHandle& app, const runtime::run_event::MenuEvent& event);

    // Lets go of every menu (at exit).
    void clear();

private:
    void show();
    void perform(runtime::Platform& platform, runtime::WindowId window, const MenuNode& item);
    std::shared_ptr<MenuNode> shown_locked(runtime::WindowId window) const;

    std::optional<runtime::NativeRuntimeHandle> m_runtime;
    std::string m_app_name;

    // Guards everything below.
    mutable std::mutex m_mutex;
    std::shared_ptr<MenuNode> m_app_menu;
    std::map<runtime::WindowId, std::string> m_windows;
    std::map<runtime::WindowId, std::shared_ptr<MenuNode>> m_window_menus;
    std::map<runtime::WindowId, std::shared_ptr<MenuNode>> m_popups;
    std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> m_stash;
    std::shared_ptr<MenuNode> m_windows_menu;
    std::shared_ptr<MenuNode> m_help_menu;
    std::vector<Listener> m_listeners;
    std::map<std::string, WindowListener, std::less<>> m_window_listeners;
};

}
