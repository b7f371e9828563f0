// Fuzzes how the menu commands read a page's descriptions: item payloads in all their forms
// (existing item, predefined, check, icon, submenu, plain), lists of them, the options of `new`,
// predefined kinds, icons, item kinds, and the accelerator texts they carry.
#include "fuzz/common/fuzz_input.hpp"
#include "plugins/menu/accelerator.hpp"
#include "plugins/menu/menu_payload.hpp"

using namespace corvane;
using namespace corvane::plugins;

namespace {

void parse_accelerators(const ItemPayload& payload)
{
    if (auto const* check = std::get_if<CheckPayload>(&payload.form); check && check->fields.accelerator)
        (void)parse_accelerator(*check->fields.accelerator);
    if (auto const* icon = std::get_if<IconPayload>(&payload.form); icon && icon->fields.accelerator)
        (void)parse_accelerator(*icon->fields.accelerator);
    if (auto const* item = std::get_if<MenuItemPayload>(&payload.form); item && item->fields.accelerator)
        (void)parse_accelerator(*item->fields.accelerator);
    if (auto const* submenu = std::get_if<SubmenuPayload>(&payload.form)) {
        for (auto const& child : submenu->items)
            parse_accelerators(child);
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto const text = qdx::fuzz::as_text(data, size);

    // The input as an accelerator text on its own.
    if (auto const accelerator = parse_accelerator(text))
        QDX_FUZZ_CHECK(!accelerator->key.empty());

    auto const value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return 0;

    (void)read_item_kind(value);
    (void)read_existing_item(value);
    (void)read_predefined(value);
    if (auto const icon = read_icon(value)) {
        ResourceTable const table;
        (void)resolve_icon(*icon, table);
    }
    if (auto const payload = read_item_payload(value))
        parse_accelerators(*payload);
    if (auto const payloads = read_item_payloads(value)) {
        for (auto const& payload : *payloads)
            parse_accelerators(payload);
    }
    if (auto const options = read_new_options(value)) {
        if (options->accelerator)
            (void)parse_accelerator(*options->accelerator);
        if (options->items) {
            for (auto const& payload : *options->items)
                parse_accelerators(payload);
        }
    }
    return 0;
}
