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
#include <string>

namespace corvane::plugins {

class MenuPlugin final : public CommandPlugin {
public:
    MenuPlugin();

    void on_run_event(const AppHandle& app, const runtime::RunEvent& event) override;
    void window_created(const Window& window) override;

private:
    struct Call;

    void add_menu_command(std::string name, std::function<Result<Json>(Call&)> command);
    Result<std::shared_ptr<MenuNode>> make_item(Call& call, const ItemPayload& payload);
    Result<std::shared_ptr<MenuNode>> make_new(Call& call, ItemKind kind, const NewOptions& options);
    Result<ItemOptions> item_options(Call& call, const ItemFields& fields);
    void keep_handler(Call& call, const std::optional<ipc::JavaScriptChannelId>& handler, const std::string& id);
    MenuManager& menus() const;

    Guarded<std::map<std::string, ipc::Channel, std::less<>>> m_channels;
};

}
