// How a page describes menus and items: item payloads (an existing item, or the description of
// a new one, tried in a fixed order), predefined kinds, icons and images, and the options of
// `new`. Reading checks shapes only; what a payload names (a rid, an image) is looked up when
// the item is made. Every reader's failure is the cause text of an argument error. Any thread.
#pragma once

#include "base/json.hpp"
#include "base/resource_table.hpp"
#include "base/result.hpp"
#include "core/channel.hpp"
#include "plugins/image/js_image.hpp"
#include "plugins/menu/menu_item.hpp"
#include "support/expected.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::plugins {

// An icon: one of the native image names, or an image.
struct IconValue {
    // Empty for an image.
    std::string native_name {};
    JsImage image {};
};

struct ExistingItem {
    ResourceId rid {};
    ItemKind kind {};
};

struct PredefinedValue {
    PredefinedKind kind {};
    runtime::AboutDialog about {};
    std::optional<JsImage> about_icon {};
};

struct ItemPayload;

struct PredefinedPayload {
    PredefinedValue item {};
    std::optional<std::string> text {};
};

struct ItemFields {
    std::optional<ipc::JavaScriptChannelId> handler {};
    std::optional<std::string> id {};
    std::string text {};
    bool enabled { true };
    std::optional<std::string> accelerator {};
};

struct CheckPayload {
    ItemFields fields {};
    bool checked {};
};

struct IconPayload {
    ItemFields fields {};
    IconValue icon {};
};

struct SubmenuPayload {
    std::optional<std::string> id {};
    std::string text {};
    bool enabled { true };
    // No default member initializer: clang 14 would need ItemPayload complete here.
    std::vector<ItemPayload> items;
    std::optional<IconValue> icon {};
};

struct MenuItemPayload {
    ItemFields fields {};
};

struct ItemPayload {
    std::variant<ExistingItem, PredefinedPayload, CheckPayload, IconPayload, SubmenuPayload, MenuItemPayload> form {};
};

// The options of `new`.
struct NewOptions {
    std::optional<std::string> id {};
    std::optional<std::string> text {};
    std::optional<bool> enabled {};
    std::optional<bool> checked {};
    std::optional<std::string> accelerator {};
    std::optional<PredefinedValue> item {};
    std::optional<IconValue> icon {};
    std::optional<std::vector<ItemPayload>> items {};
};

support::Expected<ItemKind> read_item_kind(const Json& value);
support::Expected<ExistingItem> read_existing_item(const Json& value);
support::Expected<PredefinedValue> read_predefined(const Json& value);
support::Expected<IconValue> read_icon(const Json& value);
support::Expected<ItemPayload> read_item_payload(const Json& value);
support::Expected<std::vector<ItemPayload>> read_item_payloads(const Json& value);
support::Expected<NewOptions> read_new_options(const Json& value);

// The pixels of an image: a rid is looked up in the table (missing or no image: the resource-id
// error); paths and encoded bytes cannot be decoded here.
Result<runtime::MenuIcon> resolve_js_image(const JsImage& image, const ResourceTable& table);
// A native name becomes the matching freedesktop icon name (no icon where there is none).
Result<std::optional<runtime::MenuIcon>> resolve_icon(const IconValue& icon, const ResourceTable& table);
// The freedesktop name for a native image name, when there is one.
std::optional<std::string> freedesktop_icon_name(std::string_view native_name);

}
