// Item payloads, predefined kinds, icons and images as pages send them.
#include "plugins/menu/menu_payload.hpp"

#include "base/json_reader.hpp"
#include "ipc/command_arg.hpp"

#include <array>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <map>

namespace corvane::plugins {

namespace {

    using support::failure;

    // Fixed texts reported when no form matches; the errors of the individual attempts are not
    // passed on.
    constexpr char no_payload_variant[] = "data did not match any variant of untagged enum MenuItemPayloadKind";
    constexpr char no_icon_variant[] = "data did not match any variant of untagged enum Icon";

    // Names accepted as a string icon. A string not listed here is still tried as an image in
    // read_icon, and a listed name without a freedesktop mapping resolves to no icon.
    constexpr std::array<std::string_view, 56> native_icon_names { "Add", "Advanced", "Bluetooth", "Bookmarks",
        "Caution", "ColorPanel", "ColumnView", "Computer", "EnterFullScreen", "Everyone", "ExitFullScreen", "FlowView",
        "Folder", "FolderBurnable", "FolderSmart", "FollowLinkFreestanding", "FontPanel", "GoLeft", "GoRight", "Home",
        "IChatTheater", "IconView", "Info", "InvalidDataFreestanding", "LeftFacingTriangle", "ListView", "LockLocked",
        "LockUnlocked", "MenuMixedState", "MenuOnState", "MobileMe", "MultipleDocuments", "Network", "Path",
        "PreferencesGeneral", "QuickLook", "RefreshFreestanding", "Refresh", "Remove", "RevealFreestanding",
        "RightFacingTriangle", "Share", "Slideshow", "SmartBadge", "StatusAvailable", "StatusNone",
        "StatusPartiallyAvailable", "StatusUnavailable", "StopProgressFreestanding", "StopProgress", "TrashEmpty",
        "TrashFull", "User", "UserAccounts", "UserGroup", "UserGuest" };

    // An object's member, or null when absent.
    const Json& member(const Json& object, std::string_view key)
    {
        // A static null, so the returned reference stays valid. An absent member and an explicit
        // null look alike to every caller.
        static const Json null;
        auto const found = object.find(key);
        return found == object.end() ? null : *found;
    }

    // An absent member is read as if it were null.
    template <typename T> support::Expected<std::optional<T>> optional_member(const Json& object, std::string_view key)
    {
        return ipc::read_json_as<std::optional<T>>(member(object, key));
    }

    // An absent or null handler gives no channel. Anything else must parse as a channel id, or the
    // whole item fails.
    support::Expected<std::optional<ipc::JavaScriptChannelId>> optional_channel(const Json& object)
    {
        auto const& value = member(object, "handler");
        if (value.is_null())
            return std::optional<ipc::JavaScriptChannelId> {};
        auto id = ipc::JavaScriptChannelId::from_json(value);
        if (!id)
            return failure(id.error());
        return std::optional(*id);
    }

    // The fields every plain, check and icon item shares; `text` is required.
    support::Expected<ItemFields> read_fields(const Json& object)
    {
        // Fields are read in the order handler, id, text, enabled, accelerator, and the first
        // failure is the one reported. `enabled` defaults to true, and the accelerator stays the
        // raw string here.
        ItemFields fields;
        auto handler = optional_channel(object);
        if (!handler)
            return failure(handler.error());
        fields.handler = *handler;
        auto id = optional_member<std::string>(object, "id");
        if (!id)
            return failure(id.error());
        fields.id = *id;
        // Presence is checked separately because `text` has no default, unlike the optional
        // members read through member().
        if (!object.contains("text"))
            return failure("missing field `text`");
        auto text = ipc::read_json_as<std::string>(object["text"]);
        if (!text)
            return failure(text.error());
        fields.text = *text;
        auto enabled = optional_member<bool>(object, "enabled");
        if (!enabled)
            return failure(enabled.error());
        fields.enabled = enabled->value_or(true);
        auto accelerator = optional_member<std::string>(object, "accelerator");
        if (!accelerator)
            return failure(accelerator.error());
        fields.accelerator = *accelerator;
        return fields;
    }

    support::Expected<std::optional<IconValue>> optional_icon(const Json& object)
    {
        // An absent or null icon gives Ok with no icon, while a present icon that fails read_icon
        // fails the whole read.
        auto const& value = member(object, "icon");
        if (value.is_null())
            return std::optional<IconValue> {};
        auto icon = read_icon(value);
        if (!icon)
            return failure(icon.error());
        return std::optional(std::move(*icon));
    }

    // Null gives a default dialog. The about icon goes to the out parameter rather than the
    // dialog, and when absent it is left untouched, so the caller's value stands.
    support::Expected<runtime::AboutDialog> read_about(const Json& value, std::optional<JsImage>& icon)
    {
        runtime::AboutDialog about;
        if (value.is_null())
            return about;
        if (!value.is_object())
            return failure(ipc::invalid_type(value, "struct AboutMetadata"));
        struct Text {
            std::string_view key;
            std::optional<std::string> runtime::AboutDialog::*field;
        };
        // Member pointers let one loop read the nine optional texts; a key that is absent or null
        // leaves its field empty.
        constexpr Text texts[] = {
            { "name", &runtime::AboutDialog::name },
            { "version", &runtime::AboutDialog::version },
            { "shortVersion", &runtime::AboutDialog::short_version },
            { "comments", &runtime::AboutDialog::comments },
            { "copyright", &runtime::AboutDialog::copyright },
            { "license", &runtime::AboutDialog::license },
            { "website", &runtime::AboutDialog::website },
            { "websiteLabel", &runtime::AboutDialog::website_label },
            { "credits", &runtime::AboutDialog::credits },
        };
        for (auto const& text : texts) {
            auto read = optional_member<std::string>(value, text.key);
            if (!read)
                return failure(read.error());
            about.*text.field = *read;
        }
        auto authors = optional_member<std::vector<std::string>>(value, "authors");
        if (!authors)
            return failure(authors.error());
        // Missing authors become an empty list.
        about.authors = authors->value_or(std::vector<std::string> {});
        if (auto const& image = member(value, "icon"); !image.is_null()) {
            auto read = JsImage::read(image);
            if (!read)
                return failure(read.error());
            icon = std::move(*read);
        }
        return about;
    }

}

// Only strings are accepted, and an unknown name's error lists every ItemKind name.
support::Expected<ItemKind> read_item_kind(const Json& value)
{
    if (!value.is_string())
        return failure(ipc::invalid_type(value, "a string"));
    auto const name = value.get<std::string>();
    if (auto kind = parse_item_kind(name))
        return *kind;
    return failure(json_reader::unknown_variant(name, json_reader::one_of(item_kind_names())));
}

// Reads the [rid, kind] tuple that names an item already in a resource table: exactly two
// elements, a resource id and then a kind name.
support::Expected<ExistingItem> read_existing_item(const Json& value)
{
    if (!value.is_array())
        return failure(ipc::invalid_type(value, "a tuple of size 2"));
    if (value.size() != 2)
        return failure(fmt::format("invalid length {}, expected a tuple of size 2", value.size()));
    auto rid = ipc::read_json_as<ResourceId>(value[0]);
    if (!rid)
        return failure(rid.error());
    auto kind = read_item_kind(value[1]);
    if (!kind)
        return failure(kind.error());
    return ExistingItem { *rid, *kind };
}

// A string names a kind directly, and an object whose single key is About carries the dialog. Any
// other single-key object is reported as an unknown variant named by its key, and every other
// value as the wrong type.
support::Expected<PredefinedValue> read_predefined(const Json& value)
{
    // Every kind is a variant, About too, though only its object form names it.
    auto const unknown = [](std::string_view name) {
        // predefined_kind_names omits About, so About is appended to the list the error prints.
        std::vector<std::string_view> names(predefined_kind_names().begin(), predefined_kind_names().end());
        names.push_back("About");
        return failure(json_reader::unknown_variant(name, json_reader::one_of(names)));
    };
    if (value.is_string()) {
        auto const name = value.get<std::string>();
        if (auto kind = parse_predefined_kind(name))
            return PredefinedValue { .kind = *kind };
        return unknown(name);
    }
    // For example, {"About": null} gives About with a default dialog, since read_about accepts
    // null.
    if (value.is_object() && value.size() == 1 && value.contains("About")) {
        PredefinedValue predefined { .kind = PredefinedKind::About };
        auto about = read_about(value["About"], predefined.about_icon);
        if (!about)
            return failure(about.error());
        predefined.about = std::move(*about);
        return predefined;
    }
    if (value.is_object() && value.size() == 1)
        return unknown(value.begin().key());
    return failure(ipc::invalid_type(value, "enum Predefined"));
}

// A listed name gives a native icon. Any other string and every non-string is tried as an image,
// and a failure there is replaced by the generic no-icon text.
support::Expected<IconValue> read_icon(const Json& value)
{
    if (value.is_string()) {
        auto const name = value.get<std::string>();
        if (std::find(native_icon_names.begin(), native_icon_names.end(), name) != native_icon_names.end())
            return IconValue { .native_name = name };
    }
    auto image = JsImage::read(value);
    if (!image)
        return failure(no_icon_variant);
    return IconValue { .image = std::move(*image) };
}

// The forms are tried in order (existing tuple, predefined, check, icon, submenu, plain item), and
// the first that reads wins. A failed form falls through silently. For example,
// {"text":"Save","checked":true} becomes a check item, and {"text":"A","checked":"yes"} becomes a
// plain item.
support::Expected<ItemPayload> read_item_payload(const Json& value)
{
    if (auto existing = read_existing_item(value))
        return ItemPayload { *existing };
    if (!value.is_object())
        return failure(no_payload_variant);

    // Predefined: `item` and an optional `text`.
    if (value.contains("item")) {
        auto item = read_predefined(value["item"]);
        auto text = optional_member<std::string>(value, "text");
        if (item && text)
            return ItemPayload { PredefinedPayload { std::move(*item), std::move(*text) } };
    }
    // Read once and shared by the check, icon and plain forms.
    auto fields = read_fields(value);
    // Check: the fields and `checked`.
    if (fields && value.contains("checked")) {
        if (auto checked = ipc::read_json_as<bool>(value["checked"]))
            return ItemPayload { CheckPayload { *fields, *checked } };
    }
    // Icon: the fields and an `icon`. Without one the description is a plain item or a
    // submenu, which the later forms read.
    if (fields && !member(value, "icon").is_null() && !value.contains("items")) {
        // An icon that fails to read leaves the object to the submenu and plain forms.
        if (auto icon = read_icon(value["icon"]))
            return ItemPayload { IconPayload { *fields, std::move(*icon) } };
    }
    // Submenu: `text`, `items`, and optional `id`, `enabled`, `icon`.
    if (value.contains("items") && value.contains("text")) {
        // The submenu form reads its own fields, so it needs neither a handler nor an accelerator,
        // and every part must read for it to match.
        auto id = optional_member<std::string>(value, "id");
        auto text = ipc::read_json_as<std::string>(value["text"]);
        auto enabled = optional_member<bool>(value, "enabled");
        auto items = read_item_payloads(value["items"]);
        auto icon = optional_icon(value);
        if (id && text && enabled && items && icon) {
            return ItemPayload { SubmenuPayload {
                .id = std::move(*id),
                .text = std::move(*text),
                .enabled = enabled->value_or(true),
                .items = std::move(*items),
                .icon = std::move(*icon),
            } };
        }
    }
    // Any object with valid item fields ends here when no earlier form matched.
    if (fields)
        return ItemPayload { MenuItemPayload { std::move(*fields) } };
    return failure(no_payload_variant);
}

// Elements are read in order and the first failing element's error is returned; an empty array
// gives an empty list.
support::Expected<std::vector<ItemPayload>> read_item_payloads(const Json& value)
{
    if (!value.is_array())
        return failure(ipc::invalid_type(value, "a sequence"));
    std::vector<ItemPayload> payloads;
    for (auto const& element : value) {
        auto payload = read_item_payload(element);
        if (!payload)
            return failure(payload.error());
        payloads.push_back(std::move(*payload));
    }
    return payloads;
}

// Null gives default options. Errors in id, text and accelerator are reported before those in
// enabled and checked, and enabled and checked stay optional rather than defaulted. item, icon and
// items are read only when present and not null.
support::Expected<NewOptions> read_new_options(const Json& value)
{
    NewOptions options;
    if (value.is_null())
        return options;
    if (!value.is_object())
        return failure(ipc::invalid_type(value, "struct NewOptions"));
    auto id = optional_member<std::string>(value, "id");
    auto text = optional_member<std::string>(value, "text");
    auto enabled = optional_member<bool>(value, "enabled");
    auto checked = optional_member<bool>(value, "checked");
    auto accelerator = optional_member<std::string>(value, "accelerator");
    // Two loops, because the string and bool reads have different types and cannot share one
    // initializer list.
    for (auto const* read : { &id, &text, &accelerator }) {
        if (!*read)
            return failure(read->error());
    }
    for (auto const* read : { &enabled, &checked }) {
        if (!*read)
            return failure(read->error());
    }
    options.id = *id;
    options.text = *text;
    options.enabled = *enabled;
    options.checked = *checked;
    options.accelerator = *accelerator;
    if (auto const& item = member(value, "item"); !item.is_null()) {
        auto predefined = read_predefined(item);
        if (!predefined)
            return failure(predefined.error());
        options.item = std::move(*predefined);
    }
    auto icon = optional_icon(value);
    if (!icon)
        return failure(icon.error());
    options.icon = std::move(*icon);
    if (auto const& items = member(value, "items"); !items.is_null()) {
        auto payloads = read_item_payloads(items);
        if (!payloads)
            return failure(payloads.error());
        options.items = std::move(*payloads);
    }
    return options;
}

// Looks the image up through the resource table and fills the menu icon's image from its rgba,
// width and height. A lookup failure is passed on.
Result<runtime::MenuIcon> resolve_js_image(const JsImage& image, const ResourceTable& table)
{
    auto found = image.into_image(table);
    if (!found)
        return fail(found.error());
    return runtime::MenuIcon { .image = { .rgba = (*found)->rgba, .width = (*found)->width, .height = (*found)->height } };
}

// A native name becomes a freedesktop theme name, and a name without a mapping, such as
// "Bluetooth", gives Ok with no icon rather than an error. Otherwise the image resolves through
// the table.
Result<std::optional<runtime::MenuIcon>> resolve_icon(const IconValue& icon, const ResourceTable& table)
{
    // An empty native name marks the image form, since read_icon fills only one of the two.
    if (!icon.native_name.empty()) {
        auto name = freedesktop_icon_name(icon.native_name);
        if (!name)
            return std::optional<runtime::MenuIcon> {};
        return std::optional(runtime::MenuIcon { .name = std::move(*name) });
    }
    auto image = resolve_js_image(icon.image, table);
    if (!image)
        return fail(image.error());
    return std::optional(std::move(*image));
}

// Several native names share one theme name; for example, Folder and FolderBurnable both give
// folder. Names not listed give nullopt.
std::optional<std::string> freedesktop_icon_name(std::string_view native_name)
{
    // A function-local static, built once on the first call.
    static const std::map<std::string_view, std::string_view> names {
        { "Add", "list-add" },
        { "Advanced", "preferences-system" },
        { "Bookmarks", "bookmark-new" },
        { "Caution", "dialog-warning" },
        { "Computer", "computer" },
        { "EnterFullScreen", "view-fullscreen" },
        { "Everyone", "system-users" },
        { "ExitFullScreen", "view-restore" },
        { "Folder", "folder" },
        { "FolderBurnable", "folder" },
        { "FolderSmart", "folder-saved-search" },
        { "FollowLinkFreestanding", "go-jump" },
        { "FontPanel", "preferences-desktop-font" },
        { "GoLeft", "go-previous" },
        { "GoRight", "go-next" },
        { "Home", "go-home" },
        { "Info", "dialog-information" },
        { "InvalidDataFreestanding", "dialog-error" },
        { "LeftFacingTriangle", "go-previous" },
        { "LockLocked", "changes-prevent" },
        { "LockUnlocked", "changes-allow" },
        { "Network", "network-workgroup" },
        { "PreferencesGeneral", "preferences-system" },
        { "QuickLook", "document-print-preview" },
        { "RefreshFreestanding", "view-refresh" },
        { "Refresh", "view-refresh" },
        { "Remove", "list-remove" },
        { "RevealFreestanding", "edit-find" },
        { "RightFacingTriangle", "go-next" },
        { "Slideshow", "x-office-presentation" },
        { "StatusAvailable", "user-available" },
        { "StatusNone", "user-offline" },
        { "StatusPartiallyAvailable", "user-away" },
        { "StatusUnavailable", "user-busy" },
        { "StopProgressFreestanding", "process-stop" },
        { "StopProgress", "process-stop" },
        { "TrashEmpty", "user-trash" },
        { "TrashFull", "user-trash-full" },
        { "UserAccounts", "system-users" },
        { "UserGroup", "system-users" },
    };
    auto const found = names.find(native_name);
    if (found == names.end())
        return std::nullopt;
    return std::string(found->second);
}

}
