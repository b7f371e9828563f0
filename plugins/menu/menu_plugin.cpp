// The menu command family.
#include "plugins/menu/menu_plugin.hpp"

#include "core/app_manager.hpp"
#include "core/webview.hpp"
#include "core/window.hpp"
#include "plugins/menu/accelerator.hpp"
#include "plugins/menu/default_menu.hpp"
#include "plugins/window/dpi_value.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace corvane::plugins {

namespace {

    // The error for a `kind` that the command does not accept; `node` returns it before any table
    // lookup is tried.
    Error unexpected_kind() { return Error::wrapped("unexpected menu item kind"); }

    using Kinds = std::span<const ItemKind>;

    // The kinds each command accepts for its `rid`.
    constexpr std::array<ItemKind, 2> containers { ItemKind::Menu, ItemKind::Submenu };
    // Kinds whose text can be read or set. `Menu` is not listed, so `text` or `set_text` on a
    // top-level menu fails with the unexpected-kind error.
    constexpr std::array<ItemKind, 5> titled { ItemKind::MenuItem, ItemKind::Predefined, ItemKind::Submenu,
        ItemKind::Check, ItemKind::Icon };
    // Kinds that can be enabled or disabled. Menus and predefined items are left out.
    constexpr std::array<ItemKind, 4> enableable { ItemKind::MenuItem, ItemKind::Submenu, ItemKind::Check,
        ItemKind::Icon };
    // Only leaf items that the page builds from `ItemFields` take a key combination. Submenus and
    // predefined items are rejected.
    constexpr std::array<ItemKind, 3> with_accelerator { ItemKind::MenuItem, ItemKind::Check, ItemKind::Icon };
    // Kinds that can show an icon. The same two kinds are the only ones whose `icon` option
    // `make_new` honours.
    constexpr std::array<ItemKind, 2> with_icon { ItemKind::Submenu, ItemKind::Icon };

    // An absent text is not an error: it gives an empty accelerator, which `set_accelerator`
    // passes on to clear the item's key combination. A present text that `parse_accelerator`
    // rejects fails with the parser's own error.
    Result<std::optional<runtime::Accelerator>> accelerator_of(const std::optional<std::string>& text)
    {
        if (!text)
            return std::optional<runtime::Accelerator> {};
        auto parsed = parse_accelerator(*text);
        if (!parsed)
            return fail(parsed.error());
        return std::optional(std::move(*parsed));
    }

}

// One page call: its arguments, the calling web view and that web view's table.
struct MenuPlugin::Call {
    // Used for arguments that are read from the invoke rather than from `args`, such as the
    // `handler` channel of `new`.
    ipc::Invoke& invoke;
    ipc::CommandArg args;
    // Never null here, because `run` refuses any invoke that has no web view before it builds a
    // `Call`.
    const Webview& webview;

    // Each rid in a call, whether sent by the page or handed back to it, belongs to the calling
    // web view's own resource table.
    ResourceTable& table() const { return webview.resources(); }

    Result<ResourceId> rid() const { return args.required<ResourceId>("rid"); }
    // The page's `kind` string is checked by `read_item_kind`. A missing or unknown kind fails
    // here.
    Result<ItemKind> kind() const { return args.required_with<ItemKind>("kind", read_item_kind); }

    // The object `rid` names, when `kind` is one of `accepted`.
    Result<std::shared_ptr<MenuNode>> node(Kinds accepted) const
    {
        // The checks run in a fixed order: the rid is read, then the kind, then the kind is tested
        // against `accepted`, and only then is the table searched. A call that lacks both a rid
        // and a kind therefore reports the missing rid.
        auto const id = rid();
        if (!id)
            return fail(id.error());
        auto const of_kind = kind();
        if (!of_kind)
            return fail(of_kind.error());
        if (std::find(accepted.begin(), accepted.end(), *of_kind) == accepted.end())
            return fail(unexpected_kind());
        // The lookup uses the kind the page claimed, together with the rid.
        return lookup_menu_node(table(), *id, *of_kind);
    }

    // [rid, id]: the object under a new rid of the caller's table.
    Json pair(const std::shared_ptr<MenuNode>& node) const { return Json::array({ table().add(node), node->id() }); }
    // Like `pair`, but it also gives the node's kind by name, so the page can tell which kind of
    // item a rid stands for.
    Json triple(const std::shared_ptr<MenuNode>& node) const
    {
        return Json::array({ table().add(node), node->id(), std::string(item_kind_name(node->kind())) });
    }

    // The window a call addresses: the named one, or the caller's. Absent when there is none.
    std::optional<Window> window(const std::optional<std::string>& label) const
    {
        // Without a label, the call addresses the window that holds the calling web view.
        std::string const name = label ? *label : webview.window_label();
        // An unknown label gives no window. `popup` and `set_as_window_menu` then answer null
        // instead of failing.
        return webview.app().manager().window(name);
    }
};

// The menu manager lives in the app manager's state and is dereferenced without a check.
MenuManager& MenuPlugin::menus() const { return *MenuManager::of(app().manager().state()); }

// Records the page's channel under the item's id so that `on_run_event` can send that id when the
// item fires. `insert_or_assign` means a later item with the same id takes over the channel. Every
// use of `m_channels` goes through `with`.
void MenuPlugin::keep_handler(Call& call, const std::optional<ipc::JavaScriptChannelId>& handler, const std::string& id)
{
    if (!handler)
        return;
    auto channel = handler->channel_on(call.webview);
    m_channels.with([&](auto& channels) { channels.insert_or_assign(id, std::move(channel)); });
}

// Turns the page's fields into native options, parsing the accelerator on the way. `checked` and
// `icon` are left at their defaults for the caller to fill in.
Result<ItemOptions> MenuPlugin::item_options(Call&, const ItemFields& fields)
{
    auto accelerator = accelerator_of(fields.accelerator);
    if (!accelerator)
        return fail(accelerator.error());
    return ItemOptions {
        .id = fields.id,
        .text = fields.text,
        .enabled = fields.enabled,
        .accelerator = std::move(*accelerator),
    };
}

// Builds one node from a payload by testing the variant's alternatives one after another. Submenus
// recurse through their children. The first error stops the whole build, and no node is returned.
Result<std::shared_ptr<MenuNode>> MenuPlugin::make_item(Call& call, const ItemPayload& payload)
{
    // Wraps any concrete shared pointer as a `MenuNode` result, so every branch returns the same
    // type.
    auto const made
        = [](auto node) -> Result<std::shared_ptr<MenuNode>> { return std::shared_ptr<MenuNode>(std::move(node)); };
    // The node already in the table is returned as it is. Appending it places that same object
    // rather than a copy.
    if (auto const* existing = std::get_if<ExistingItem>(&payload.form))
        return lookup_menu_node(call.table(), existing->rid, existing->kind);

    if (auto const* predefined = std::get_if<PredefinedPayload>(&payload.form)) {
        // The about data is copied so that the const payload stays untouched while the icon is
        // added.
        auto about = predefined->item.about;
        if (predefined->item.about_icon) {
            // An about icon given by rid is looked up in the caller's table. A missing rid, or one
            // that names no image, fails the whole item.
            auto icon = resolve_js_image(*predefined->item.about_icon, call.table());
            if (!icon)
                return fail(icon.error());
            about.icon = std::move(*icon);
        }
        // Predefined items take the application name from the manager, and no page handler is kept
        // for them.
        return made(std::make_shared<PredefinedMenuItem>(
            predefined->item.kind, predefined->text, menus().app_name(), std::move(about)));
    }

    if (auto const* check = std::get_if<CheckPayload>(&payload.form)) {
        auto options = item_options(call, check->fields);
        if (!options)
            return fail(options.error());
        // `checked` is set after `item_options` because `ItemFields` has no place for it.
        options->checked = check->checked;
        auto item = std::make_shared<CheckMenuItem>(*options);
        // The channel is keyed by the id the item reports, not by `fields.id`. An item built
        // without a page-given id is still keyed by the id it reports.
        keep_handler(call, check->fields.handler, item->id());
        return made(std::move(item));
    }

    if (auto const* icon = std::get_if<IconPayload>(&payload.form)) {
        auto options = item_options(call, icon->fields);
        if (!options)
            return fail(options.error());
        // A native name with no freedesktop match resolves to no icon rather than to an error, so
        // the item is built without one.
        auto resolved = resolve_icon(icon->icon, call.table());
        if (!resolved)
            return fail(resolved.error());
        options->icon = std::move(*resolved);
        auto item = std::make_shared<IconMenuItem>(*options);
        keep_handler(call, icon->fields.handler, item->id());
        return made(std::move(item));
    }

    if (auto const* submenu = std::get_if<SubmenuPayload>(&payload.form)) {
        // Submenus take no accelerator and no handler. Only id, text, enabled and an optional icon
        // pass through.
        ItemOptions options { .id = submenu->id, .text = submenu->text, .enabled = submenu->enabled };
        if (submenu->icon) {
            auto resolved = resolve_icon(*submenu->icon, call.table());
            if (!resolved)
                return fail(resolved.error());
            options.icon = std::move(*resolved);
        }
        auto node = std::make_shared<Submenu>(options);
        // Children are built and appended in payload order. A failure in child 3 of 5 returns that
        // error, and the submenu holding children 1 and 2 is dropped.
        for (auto const& child : submenu->items) {
            auto item = make_item(call, child);
            if (!item)
                return fail(item.error());
            if (auto appended = node->append(std::move(*item)); !appended)
                return fail(appended.error());
        }
        return made(std::move(node));
    }

    // The five alternatives above have all returned, so only the plain menu item remains and
    // `std::get` cannot throw here.
    auto const& plain = std::get<MenuItemPayload>(payload.form);
    auto options = item_options(call, plain.fields);
    if (!options)
        return fail(options.error());
    auto item = std::make_shared<MenuItem>(*options);
    keep_handler(call, plain.fields.handler, item->id());
    return made(std::move(item));
}

// Builds the object for `new` from its flat options. Unset fields default to empty text, enabled,
// unchecked and no accelerator.
Result<std::shared_ptr<MenuNode>> MenuPlugin::make_new(Call& call, ItemKind kind, const NewOptions& options)
{
    std::vector<ItemPayload> items;
    std::shared_ptr<MenuNode> node;
    switch (kind) {
    case ItemKind::Menu:
        // A top-level menu takes only its id. Text, enabled and the other fields are not used for
        // it.
        node = std::make_shared<Menu>(options.id);
        break;
    case ItemKind::Predefined: {
        // A predefined item cannot be built without its `item` description. It is then made
        // through `make_item`, which returns it directly, so `items` is never looked at for it.
        if (!options.item)
            return fail(Error::menu("a predefined menu item needs `item` in its options"));
        ItemPayload payload { PredefinedPayload { *options.item, options.text } };
        return make_item(call, payload);
    }
    case ItemKind::Submenu:
    case ItemKind::MenuItem:
    case ItemKind::Check:
    case ItemKind::Icon: {
        // The accelerator is parsed for each of the four kinds, submenus included. A malformed
        // accelerator therefore fails `new` even for a kind that does not show one.
        auto accelerator = accelerator_of(options.accelerator);
        if (!accelerator)
            return fail(accelerator.error());
        ItemOptions item {
            .id = options.id,
            .text = options.text.value_or(""),
            .enabled = options.enabled.value_or(true),
            .checked = options.checked.value_or(false),
            .accelerator = std::move(*accelerator),
        };
        // An icon given to a plain or check item is silently ignored rather than rejected.
        if (options.icon && (kind == ItemKind::Icon || kind == ItemKind::Submenu)) {
            auto resolved = resolve_icon(*options.icon, call.table());
            if (!resolved)
                return fail(resolved.error());
            item.icon = std::move(*resolved);
        }
        if (kind == ItemKind::Submenu)
            node = std::make_shared<Submenu>(item);
        else if (kind == ItemKind::MenuItem)
            node = std::make_shared<MenuItem>(item);
        else if (kind == ItemKind::Check)
            node = std::make_shared<CheckMenuItem>(item);
        else
            node = std::make_shared<IconMenuItem>(item);
        break;
    }
    }
    // `items` fills containers only. For a leaf item the list is ignored. Children are appended in
    // order, and the first failure ends the build.
    if (node->is_container() && options.items) {
        for (auto const& payload : *options.items) {
            auto item = make_item(call, payload);
            if (!item)
                return fail(item.error());
            if (auto appended = node->append(std::move(*item)); !appended)
                return fail(appended.error());
        }
    }
    return node;
}

// The order of reads matters: kind, then the optional options, then the `handler` channel. A bad
// handler fails before anything is built, so no node reaches the table and no channel is stored.
Result<Json> MenuPlugin::new_menu(Call& call)
{
    auto const kind = call.kind();
    if (!kind)
        return fail(kind.error());
    auto const options = call.args.optional_with<NewOptions>("options", read_new_options);
    if (!options)
        return fail(options.error());
    auto handler = ipc::channel_argument(call.invoke, "handler");
    if (!handler)
        return fail(handler.error());
    // Absent options behave as an empty object, so a new menu item gets empty text and is enabled.
    auto node = make_new(call, *kind, options->value_or(NewOptions {}));
    if (!node)
        return fail(node.error());
    // The answer is built first, which adds the node to the table. Only then is the channel stored
    // under the node's id.
    auto const answer = call.pair(*node);
    m_channels.with([&](auto& channels) { channels.insert_or_assign((*node)->id(), std::move(*handler)); });
    return answer;
}

// Needs no rid or kind. The default menu comes from the package info and config, and goes into the
// caller's table as a fresh pair.
Result<Json> MenuPlugin::create_default(Call& call)
{
    auto& manager = app().manager();
    return call.pair(default_menu(manager.package_info(), manager.config()));
}

Result<Json> MenuPlugin::remove(Call& call)
{
    // `rid` and `kind` name the container. The item to remove comes as its own `[rid, kind]`
    // description in `item`.
    auto const container = call.node(containers);
    if (!container)
        return fail(container.error());
    auto const item = call.args.required_with<ExistingItem>("item", read_existing_item);
    if (!item)
        return fail(item.error());
    auto const node = lookup_menu_node(call.table(), item->rid, item->kind);
    if (!node)
        return fail(node.error());
    if (auto removed = (*container)->remove(**node); !removed)
        return fail(removed.error());
    // The manager is notified only after a removal that succeeded.
    menus().changed();
    return Json(nullptr);
}

Result<Json> MenuPlugin::remove_at(Call& call)
{
    auto const container = call.node(containers);
    if (!container)
        return fail(container.error());
    auto const position = call.args.required<std::size_t>("position");
    if (!position)
        return fail(position.error());
    // An empty result, for example a position past the end, answers null and marks nothing as
    // changed.
    auto const removed = (*container)->remove_at(*position);
    if (!removed)
        return Json(nullptr);
    menus().changed();
    // The removed node gets a rid in the caller's table, so the page can still reach it or add it
    // elsewhere.
    return call.triple(removed);
}

// Answers one `[rid, id, kind]` triple for each child, in the container's order. Each child is
// added to the table on every call.
Result<Json> MenuPlugin::items(Call& call)
{
    auto const container = call.node(containers);
    if (!container)
        return fail(container.error());
    Json answer = Json::array();
    for (auto const& item : (*container)->items())
        answer.push_back(call.triple(item));
    return answer;
}

Result<Json> MenuPlugin::get(Call& call)
{
    auto const container = call.node(containers);
    if (!container)
        return fail(container.error());
    auto const id = call.args.required<std::string>("id");
    if (!id)
        return fail(id.error());
    // No child with that id answers null rather than an error.
    auto const found = (*container)->get(*id);
    return found ? call.triple(found) : Json(nullptr);
}

Result<Json> MenuPlugin::popup(Call& call)
{
    auto const container = call.node(containers);
    if (!container)
        return fail(container.error());
    // Both optional arguments are read and checked before the window is looked up, so a malformed
    // `at` fails even when there is no window.
    auto const label = call.args.optional<std::string>("window");
    if (!label)
        return fail(label.error());
    auto const at = call.args.optional_with<PositionValue>("at", read_position_value);
    if (!at)
        return fail(at.error());
    auto const window = call.window(*label);
    if (!window)
        return Json(nullptr);
    std::optional<runtime::LogicalPosition> position;
    // Without `at`, no position is passed and the manager chooses where the menu opens.
    if (*at) {
        double scale = 1.0;
        // The scale factor is read only for physical positions. Logical ones are converted with a
        // scale of 1.0.
        if ((*at)->physical) {
            auto const factor = window->dispatcher().scale_factor();
            if (!factor)
                return fail(factor.error());
            scale = *factor;
        }
        position = (*at)->to_logical(scale);
    }
    // The popup is addressed by the window's dispatcher id, not by its label.
    menus().popup(window->dispatcher().id(), *container, position);
    return Json(nullptr);
}

Result<Json> MenuPlugin::set_as_app_menu(Call& call)
{
    // No `kind` is read here: the table's typed lookup itself requires a `Menu`.
    auto const rid = call.rid();
    if (!rid)
        return fail(rid.error());
    auto const menu = call.table().get<Menu>(*rid);
    if (!menu)
        return fail(menu.error());
    // The menu it replaced, if any, is handed back under a new rid. Otherwise the answer is null.
    auto const previous = menus().set_app_menu(*menu);
    return previous ? call.pair(previous) : Json(nullptr);
}

Result<Json> MenuPlugin::set_as_window_menu(Call& call)
{
    auto const rid = call.rid();
    if (!rid)
        return fail(rid.error());
    // The window label is read before the menu is looked up, so a malformed label fails first.
    auto const label = call.args.optional<std::string>("window");
    if (!label)
        return fail(label.error());
    auto const menu = call.table().get<Menu>(*rid);
    if (!menu)
        return fail(menu.error());
    auto const window = call.window(*label);
    if (!window)
        return Json(nullptr);
    // As with the app menu, any previous window menu comes back as a pair, or null when there was
    // none.
    auto const previous = menus().set_window_menu(window->dispatcher().id(), *menu);
    return previous ? call.pair(previous) : Json(nullptr);
}

Result<Json> MenuPlugin::text(Call& call)
{
    auto const node = call.node(titled);
    if (!node)
        return fail(node.error());
    // Answers the node's text as a JSON string.
    return Json((*node)->text());
}

Result<Json> MenuPlugin::set_text(Call& call)
{
    auto const node = call.node(titled);
    if (!node)
        return fail(node.error());
    auto text = call.args.required<std::string>("text");
    if (!text)
        return fail(text.error());
    (*node)->set_text(std::move(*text));
    // Each setter marks the menus as changed only after the value has been stored.
    menus().changed();
    return Json(nullptr);
}

Result<Json> MenuPlugin::is_enabled(Call& call)
{
    auto const node = call.node(enableable);
    if (!node)
        return fail(node.error());
    return Json((*node)->is_enabled());
}

Result<Json> MenuPlugin::set_enabled(Call& call)
{
    auto const node = call.node(enableable);
    if (!node)
        return fail(node.error());
    // The new state is read only after the node has been found and its kind accepted.
    auto const enabled = call.args.required<bool>("enabled");
    if (!enabled)
        return fail(enabled.error());
    (*node)->set_enabled(*enabled);
    menus().changed();
    return Json(nullptr);
}

Result<Json> MenuPlugin::set_accelerator(Call& call)
{
    auto const node = call.node(with_accelerator);
    if (!node)
        return fail(node.error());
    auto const text = call.args.optional<std::string>("accelerator");
    if (!text)
        return fail(text.error());
    // Leaving out `accelerator` clears the key combination, because `accelerator_of` gives an
    // empty value for it.
    auto accelerator = accelerator_of(*text);
    if (!accelerator)
        return fail(accelerator.error());
    (*node)->set_accelerator(std::move(*accelerator));
    menus().changed();
    return Json(nullptr);
}

Result<Json> MenuPlugin::is_checked(Call& call)
{
    // Checked state has no kind argument. `get<CheckMenuItem>` fails for any rid that names
    // another type.
    auto const rid = call.rid();
    if (!rid)
        return fail(rid.error());
    auto const item = call.table().get<CheckMenuItem>(*rid);
    if (!item)
        return fail(item.error());
    return Json((*item)->is_checked());
}

Result<Json> MenuPlugin::set_checked(Call& call)
{
    auto const rid = call.rid();
    if (!rid)
        return fail(rid.error());
    // Here the flag is read before the table lookup, so a missing `checked` is reported even when
    // the rid is stale.
    auto const checked = call.args.required<bool>("checked");
    if (!checked)
        return fail(checked.error());
    auto const item = call.table().get<CheckMenuItem>(*rid);
    if (!item)
        return fail(item.error());
    (*item)->set_checked(*checked);
    menus().changed();
    return Json(nullptr);
}

Result<Json> MenuPlugin::set_icon(Call& call)
{
    auto const node = call.node(with_icon);
    if (!node)
        return fail(node.error());
    auto const icon = call.args.optional_with<IconValue>("icon", read_icon);
    if (!icon)
        return fail(icon.error());
    // An absent `icon` argument stores no icon and clears the current one.
    std::optional<runtime::MenuIcon> resolved;
    if (*icon) {
        auto image = resolve_icon(**icon, call.table());
        if (!image)
            return fail(image.error());
        resolved = std::move(*image);
    }
    (*node)->set_icon(std::move(resolved));
    menus().changed();
    return Json(nullptr);
}

// Builds and places each payload in turn. `position` is required only for `Insert`. Append and
// prepend ignore it and use 0.
Result<Json> MenuPlugin::add_items(Call& call, Placement placement)
{
    auto const container = call.node(containers);
    if (!container)
        return fail(container.error());
    auto const items = call.args.required_with<std::vector<ItemPayload>>("items", read_item_payloads);
    if (!items)
        return fail(items.error());
    auto const position
        = placement == Placement::Insert ? call.args.required<std::size_t>("position") : Result<std::size_t>(0);
    if (!position)
        return fail(position.error());
    std::size_t index = 0;
    for (auto const& payload : *items) {
        auto item = make_item(call, payload);
        if (!item)
            return fail(item.error());
        // Inserted items take consecutive slots so that they keep payload order. Position 2 with
        // three items puts them at 2, 3 and 4.
        auto const at = *position + index++;
        auto added = placement == Placement::Append ? (*container)->append(std::move(*item))
            : placement == Placement::Prepend       ? (*container)->prepend(std::move(*item))
                                                    : (*container)->insert(std::move(*item), at);
        // The change is signalled before `added` is checked, so a failed placement still notifies.
        // Items placed earlier stay in the container when a later one fails.
        menus().changed();
        if (!added)
            return fail(added.error());
    }
    return Json(nullptr);
}

// The three page commands differ only in where the items go.
Result<Json> MenuPlugin::append(Call& call) { return add_items(call, Placement::Append); }
Result<Json> MenuPlugin::prepend(Call& call) { return add_items(call, Placement::Prepend); }
Result<Json> MenuPlugin::insert(Call& call) { return add_items(call, Placement::Insert); }

// The system Window and Help menus: recorded, for a menu bar that has them.
Result<Json> MenuPlugin::set_system_menu(Call& call, void (MenuManager::*set)(std::shared_ptr<MenuNode>))
{
    // The rid must name a `Submenu`. The caller picks which manager setter receives it, through
    // the member pointer `set`.
    auto const rid = call.rid();
    if (!rid)
        return fail(rid.error());
    auto const submenu = call.table().get<Submenu>(*rid);
    if (!submenu)
        return fail(submenu.error());
    (menus().*set)(*submenu);
    return Json(nullptr);
}

Result<Json> MenuPlugin::set_as_windows_menu_for_nsapp(Call& call)
{
    // Records the submenu as the system Window menu.
    return set_system_menu(call, &MenuManager::set_windows_menu);
}

Result<Json> MenuPlugin::set_as_help_menu_for_nsapp(Call& call)
{
    // Records the submenu as the system Help menu.
    return set_system_menu(call, &MenuManager::set_help_menu);
}

// Every command needs the calling web view, whose table names the objects.
template <Result<Json> (MenuPlugin::*Command)(MenuPlugin::Call&)>
void MenuPlugin::run(CommandPlugin& family, ipc::Invoke& invoke)
{
    // A call with no web view fails with `webview_not_found`, and the command is never run.
    if (!invoke.message.webview)
        return invoke.resolver.invoke_error(Error::webview_not_found());
    Call call { invoke, arguments(invoke), *invoke.message.webview };
    // The family is cast back to `MenuPlugin`, since `commands` registers these runners only for
    // this plugin. Whatever the command returns, value or error, goes to the resolver.
    invoke.resolver.respond((static_cast<MenuPlugin&>(family).*Command)(call));
}

// Registers the `menu` family with the table from `commands`.
MenuPlugin::MenuPlugin()
    : CommandPlugin("menu", commands())
{
}

// The table is static, so the span returned here stays valid for the life of the program. The page
// name `new` maps to `new_menu`.
std::span<const CommandSpec> MenuPlugin::commands()
{
    // The default set grants every command, in this order.
    static constexpr CommandSpec menu_commands[] = {
        plain_command("append", run<&MenuPlugin::append>, Grant::Default),
        plain_command("create_default", run<&MenuPlugin::create_default>, Grant::Default),
        plain_command("get", run<&MenuPlugin::get>, Grant::Default),
        plain_command("insert", run<&MenuPlugin::insert>, Grant::Default),
        plain_command("is_checked", run<&MenuPlugin::is_checked>, Grant::Default),
        plain_command("is_enabled", run<&MenuPlugin::is_enabled>, Grant::Default),
        plain_command("items", run<&MenuPlugin::items>, Grant::Default),
        plain_command("new", run<&MenuPlugin::new_menu>, Grant::Default),
        plain_command("popup", run<&MenuPlugin::popup>, Grant::Default),
        plain_command("prepend", run<&MenuPlugin::prepend>, Grant::Default),
        plain_command("remove", run<&MenuPlugin::remove>, Grant::Default),
        plain_command("remove_at", run<&MenuPlugin::remove_at>, Grant::Default),
        plain_command("set_accelerator", run<&MenuPlugin::set_accelerator>, Grant::Default),
        plain_command("set_as_app_menu", run<&MenuPlugin::set_as_app_menu>, Grant::Default),
        plain_command("set_as_help_menu_for_nsapp", run<&MenuPlugin::set_as_help_menu_for_nsapp>, Grant::Default),
        plain_command("set_as_window_menu", run<&MenuPlugin::set_as_window_menu>, Grant::Default),
        plain_command("set_as_windows_menu_for_nsapp", run<&MenuPlugin::set_as_windows_menu_for_nsapp>, Grant::Default),
        plain_command("set_checked", run<&MenuPlugin::set_checked>, Grant::Default),
        plain_command("set_enabled", run<&MenuPlugin::set_enabled>, Grant::Default),
        plain_command("set_icon", run<&MenuPlugin::set_icon>, Grant::Default),
        plain_command("set_text", run<&MenuPlugin::set_text>, Grant::Default),
        plain_command("text", run<&MenuPlugin::text>, Grant::Default),
    };
    // The array decays to a span over all its entries.
    return menu_commands;
}

// Tells the manager about each new window by dispatcher id and label.
void MenuPlugin::window_created(const Window& window)
{
    menus().window_created(window.dispatcher().id(), window.label());
}

void MenuPlugin::on_run_event(const AppHandle& app, const runtime::RunEvent& event)
{
    // A menu event goes to the manager's listeners first. The id is then sent on the channel of
    // the last handler kept for that id.
    if (auto const* menu_event = std::get_if<runtime::run_event::MenuEvent>(&event)) {
        // The menu listeners hear of it first, then the item's channel.
        MenuManager::of(app.manager().state())->dispatch(app, *menu_event);
        // A failed send (the page went away) changes nothing for the menu.
        m_channels.with([&](auto& channels) {
            // An event whose id has no kept handler reaches only the manager's listeners.
            if (auto const found = channels.find(menu_event->id); found != channels.end())
                (void)found->second.send(Json(menu_event->id));
        });
        return;
    }
    if (auto const* window_event = std::get_if<runtime::run_event::WindowEvent>(&event)) {
        // Of the window events, only destruction matters, and the window is passed to the manager
        // by label.
        if (std::holds_alternative<runtime::Destroyed>(window_event->event))
            MenuManager::of(app.manager().state())->window_destroyed(window_event->label);
        return;
    }
    if (std::holds_alternative<runtime::run_event::Exit>(event)) {
        // At exit the page channels are dropped first, then the manager clears its menus.
        m_channels.with([](auto& channels) { channels.clear(); });
        // The menus go with the loop.
        MenuManager::of(app.manager().state())->clear();
    }
}

}
