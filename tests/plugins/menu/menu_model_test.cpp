// The menu model's pure parts: accelerator texts, mnemonic markers, the order in which item
// payloads are read, and containers that would contain themselves.
#include "plugins/menu/accelerator.hpp"
#include "plugins/menu/menu_item.hpp"
#include "plugins/menu/menu_payload.hpp"

#include <gtest/gtest.h>

namespace corvane::plugins {

namespace {

    // Each case pairs a text with its parse. Both "CmdOrCtrl" and "Command" come out as plain
    // control, letter keys come out lower case, and the "KeyA" and "Digit1" codes reduce to their
    // bare character. In "Ctrl++" the second plus is the key itself, named "plus".
    TEST(Accelerator, ParsesModifiersAndKeys)
    {
        struct Case {
            std::string_view text;
            runtime::Accelerator expected;
        };
        const Case cases[] = {
            { "CmdOrCtrl+Shift+S", { .shift = true, .control = true, .key = "s" } },
            { "Command+Q", { .control = true, .key = "q" } },
            { "alt+f4", { .alt = true, .key = "F4" } },
            { "Super+KeyA", { .super = true, .key = "a" } },
            { "Ctrl++", { .control = true, .key = "plus" } },
            { "Ctrl+Option+Digit1", { .control = true, .alt = true, .key = "1" } },
            { "Shift+PageDown", { .shift = true, .key = "Page_Down" } },
            { "Escape", { .key = "Escape" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            auto const parsed = parse_accelerator(c.text);
            // ASSERT stops this case before `*parsed` would be read on a failed parse, and prints
            // the parser's own message.
            ASSERT_TRUE(parsed) << parsed.error().text();
            EXPECT_EQ(*parsed, c.expected);
        }
    }

    TEST(Accelerator, UnparsableTextIsAClearError)
    {
        struct Case {
            std::string_view text;
            std::string_view error;
        };
        // An empty part is reported both for a trailing separator and for wholly empty text.
        // Unknown keys and modifiers are quoted back exactly as written.
        const Case cases[] = {
            { "Ctrl+Foo", R"(menu error: invalid accelerator "Ctrl+Foo": unknown key "Foo")" },
            { "Hyper+A", R"(menu error: invalid accelerator "Hyper+A": unknown modifier "Hyper")" },
            { "Ctrl+", R"(menu error: invalid accelerator "Ctrl+": empty part)" },
            { "", R"(menu error: invalid accelerator "": empty part)" },
            { "F25", R"(menu error: invalid accelerator "F25": unknown key "F25")" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.text);
            auto const parsed = parse_accelerator(c.text);
            // The error is read only after the parse is known to have failed.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().text(), c.error);
        }
    }

    TEST(MenuTitles, MnemonicMarkersAreRemoved)
    {
        EXPECT_EQ(strip_mnemonic("C&lose Window"), "Close Window");
        EXPECT_EQ(strip_mnemonic("Select &All"), "Select All");
        // A doubled marker is an escaped literal ampersand rather than a mnemonic.
        EXPECT_EQ(strip_mnemonic("Fish && Chips"), "Fish & Chips");
        // Traced left to right: "&&" gives a literal "&", "&x" drops its marker and keeps "x", and
        // the lone trailing "&" vanishes, leaving "&x".
        EXPECT_EQ(strip_mnemonic("&&&x&"), "&x");
        EXPECT_EQ(predefined_title(PredefinedKind::Quit, "QDX Desktop"), "Quit QDX Desktop");
        // An empty application name gives the bare word, with no trailing space.
        EXPECT_EQ(predefined_title(PredefinedKind::About, ""), "About");
    }

    // The forms are tried in their order; the first that fits wins.
    TEST(ItemPayload, FirstFittingFormWins)
    {
        enum Form { Existing, Predefined, Check, Icon, Submenu, Plain };
        struct Case {
            std::string_view json;
            Form form;
        };
        const Case cases[] = {
            { R"([7, "Check"])", Existing },
            { R"({"item": "Copy"})", Predefined },
            { R"({"item": {"About": null}, "text": "Info"})", Predefined },
            // Not a predefined kind: the other keys still make a plain item.
            { R"({"item": "Bogus", "text": "x"})", Plain },
            { R"({"text": "A", "checked": true, "icon": "Add"})", Check },
            { R"({"text": "A", "icon": "Add"})", Icon },
            { R"({"text": "A", "icon": {"rgba": [0, 0, 0, 255], "width": 1, "height": 1}})", Icon },
            { R"({"text": "S", "items": [{"item": "Separator"}], "icon": "Folder"})", Submenu },
            { R"({"text": "A", "id": "a", "enabled": false, "accelerator": "Ctrl+A"})", Plain },
            { R"({"text": "A", "handler": "__CHANNEL__:5", "unknown": 1})", Plain },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.json);
            // Each JSON text is parsed first; payload reading only sees the resulting Json value.
            auto const payload = read_item_payload(Json::parse(c.json));
            ASSERT_TRUE(payload) << payload.error();
            EXPECT_EQ(payload->form.index(), static_cast<std::size_t>(c.form));
        }
    }

    TEST(ItemPayload, NothingFitsIsTheUntaggedError)
    {
        // None of these fits any form: a lone "checked", a number, a bare string, an array whose
        // leading element is not an existing item's form, a non-string text, and a handler without
        // the channel form.
        for (auto const* json : { R"({"checked": true})", "5", R"("Copy")", R"([1, "Thing"])", R"({"text": 1})",
                 R"({"text": "A", "handler": "not a channel"})" }) {
            SCOPED_TRACE(json);
            auto const payload = read_item_payload(Json::parse(json));
            ASSERT_FALSE(payload);
            EXPECT_EQ(payload.error(), "data did not match any variant of untagged enum MenuItemPayloadKind");
        }
        // An icon object with only a width fits neither icon form, and it is reported the same
        // untagged way.
        auto const icon = read_icon(Json::parse(R"({"width": 1})"));
        ASSERT_FALSE(icon);
        EXPECT_EQ(icon.error(), "data did not match any variant of untagged enum Icon");
    }

    TEST(MenuContainers, RefuseToContainThemselves)
    {
        auto outer = std::make_shared<Submenu>(ItemOptions { .text = "outer" });
        auto inner = std::make_shared<Submenu>(ItemOptions { .text = "inner" });
        // The one legitimate nesting; every later append checks against it.
        ASSERT_TRUE(outer->append(inner));
        EXPECT_FALSE(outer->append(outer));
        // Refused because `outer` already contains `inner`, so this would close a cycle.
        EXPECT_FALSE(inner->append(outer));
        auto menu = std::make_shared<Menu>();
        // A whole Menu is refused as a child of a Submenu.
        EXPECT_FALSE(outer->append(menu));
        // The refused items left nothing behind; snapshots still end.
        EXPECT_EQ(snapshot(*outer).items.size(), 1U);
    }

}

}
