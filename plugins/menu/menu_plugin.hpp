// The menu command family: pages build menus and items, read and change them, show them as
// the application menu, a window's menu or a context menu, and hear of activations through the
// channel they gave an item. The page names every object by a rid in its web view's resource
// table together with the object's kind.
//
// Commands run inline on the main thread. The menu channels (item id to channel) are locked
// when an item with a handler is made and when a menu event is delivered.
#pragma once

#include "base/guarded.hpp"
#include "core/channel.hpp"
#include "core/command_plugin.hpp"
#include "plugins/menu/menu_manager.hpp"
#include "plugins/menu/menu_payload.hpp"

#include <map>
#include <memory>
#include <span>
#include <string>

namespace corvane::plugins {

class MenuPlugin final : public CommandPlugin {
public:
    MenuPlugin();

    // The family's commands; the permission manifest is made from them too.
    static std::span<const CommandSpec> commands();

    void on_run_event(const AppHandle& app, const runtime::RunEvent& event) override;
    void window_created(const Window& window) override;

private:
    struct Call;

    enum class Placement { Append, Prepend, Insert };

    template <Result<Json> (MenuPlugin::*Command)(Call&)> static void run(CommandPlugin& family, ipc::Invoke& invoke);

    Result<Json> new_menu(Call& call);
    Result<Json> create_default(Call& call);
    Result<Json> append(Call& call);
    Result<Json> prepend(Call& call);
    Result<Json> insert(Call& call);
    Result<Json> remove(Call& call);
    Result<Json> remove_at(Call& call);
    Result<Json> items(Call& call);
    Result<Json> get(Call& call);
    Result<Json> popup(Call& call);
    Result<Json> set_as_app_menu(Call& call);
    Result<Json> set_as_window_menu(Call& call);
    Result<Json> set_as_windows_menu_for_nsapp(Call& call);
    Result<Json> set_as_help_menu_for_nsapp(Call& call);
    Result<Json> text(Call& call);
    Result<Json> set_text(Call& call);
    Result<Json> is_enabled(Call& call);
    Result<Json> set_enabled(Call& call);
    Result<Json> set_accelerator(Call& call);
    Result<Json> is_checked(Call& call);
    Result<Json> set_checked(Call& call);
    Result<Json> set_icon(Call& call);

    Result<Json> add_items(Call& call, Placement placement);
    Result<Json> set_system_menu(Call& call, void (MenuManager::*set)(std::shared_ptr<MenuNode>));
    Result<std::shared_ptr<MenuNode>> make_item(Call& call, const ItemPayload& payload);
    Result<std::shared_ptr<MenuNode>> make_new(Call& call, ItemKind kind, const NewOptions& options);
    Result<ItemOptions> item_options(Call& call, const ItemFields& fields);
    void keep_handler(Call& call, const std::optional<ipc::JavaScriptChannelId>& handler, const std::string& id);
    MenuManager& menus() const;

    Guarded<std::map<std::string, ipc::Channel, std::less<>>> m_channels;
};

}
