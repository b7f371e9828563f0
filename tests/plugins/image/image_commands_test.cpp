// Images as native resources: the new/size/rgba/close round trip from the main page, the
// resource-id errors (unknown ids, ids of other kinds, ids in other tables), the argument checks,
// the commands that have no decoder behind them, and the page's image forms.
#include "plugins/image/js_image.hpp"
#include "tests/plugins/plugin_app.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::plugins {

namespace {

    // A resource of another type: lookups that ask for an Image must not accept it.
    struct NotAnImage : Resource { };

    // Checks that the call failed and reads the error, which is answered as a JSON string; a body
    // of any other JSON type makes get<std::string>() throw.
    std::string error_text(const plugin_test::DirectAnswer& answer)
    {
        EXPECT_FALSE(answer.ok);
        return Json::parse(answer.body).get<std::string>();
    }

    // Eight bytes are 2 × 1 pixels of 4 channels each. new answers the resource id as the JSON
    // body. After close, the same id is invalid for size, for rgba and for a second close.
    TEST(ImageCommands, NewSizeRgbaCloseRoundTrip)
    {
        plugin_test::PluginApp app;
        std::vector<std::uint8_t> const pixels { 255, 0, 0, 255, 0, 255, 0, 128 };
        auto const made = app.invoke("plugin:image|new", Json { { "rgba", pixels }, { "width", 2 }, { "height", 1 } });
        ASSERT_TRUE(made.ok) << made.body;
        auto const rid = Json::parse(made.body).get<ResourceId>();
        auto const args = Json { { "rid", rid } };

        auto const size = app.invoke("plugin:image|size", args);
        EXPECT_TRUE(size.ok);
        EXPECT_EQ(size.body, R"({"width":2,"height":1})");
        auto const rgba = app.invoke("plugin:image|rgba", args);
        EXPECT_TRUE(rgba.ok);
        EXPECT_EQ(Json::parse(rgba.body), Json(pixels));

        // The image sits in the calling web view's table.
        auto const stored = app.main_webview().resources().get<Image>(rid);
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)->rgba, pixels);

        auto const closed = app.invoke("plugin:resources|close", args);
        EXPECT_TRUE(closed.ok);
        EXPECT_EQ(closed.body, "null");
        auto const invalid = fmt::format("The resource id {} is invalid.", rid);
        EXPECT_EQ(error_text(app.invoke("plugin:image|size", args)), invalid);
        EXPECT_EQ(error_text(app.invoke("plugin:image|rgba", args)), invalid);
        EXPECT_EQ(error_text(app.invoke("plugin:resources|close", args)), invalid);
    }

    // The byte count is not checked against width × height × 4: a 64 × 64 image, which would need
    // 16384 bytes, is accepted with none.
    TEST(ImageCommands, NewTakesAnyByteCountButOnlyBytes)
    {
        plugin_test::PluginApp app;
        auto const empty
            = app.invoke("plugin:image|new", Json { { "rgba", Json::array() }, { "width", 64 }, { "height", 64 } });
        ASSERT_TRUE(empty.ok);
        auto const size = app.invoke("plugin:image|size", Json { { "rid", Json::parse(empty.body) } });
        EXPECT_EQ(size.body, R"({"width":64,"height":64})");

        struct Case {
            Json args;
            std::string_view error;
        };
        // Each failing argument is named in its error: 256 does not fit a u8, -1 does not fit a
        // u32, and a missing height is a missing required key.
        const Case cases[] = {
            { Json { { "rgba", { 1, 256 } }, { "width", 1 }, { "height", 1 } },
                "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8" },
            { Json { { "rgba", { 1 } }, { "width", -1 }, { "height", 1 } },
                "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32" },
            { Json { { "rgba", { 1 } }, { "width", 1 } },
                "invalid args `height` for command `new`: command new missing required key height" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.error);
            EXPECT_EQ(error_text(app.invoke("plugin:image|new", c.args)), c.error);
        }
    }

    // The same Image object is added to the window's table and to the application's table, yet
    // both ids are invalid for the page's call, because only the calling web view's table is
    // searched; an entry of another type in that table is invalid too.
    TEST(ImageCommands, OnlyImagesOfTheCallersTableAreFound)
    {
        plugin_test::PluginApp app;
        auto const not_image = app.main_webview().resources().add(std::make_shared<NotAnImage>());
        auto const image = std::make_shared<Image>();
        auto const in_window = app.handle().manager().window("main")->resources().add(image);
        auto const in_app = app.handle().manager().resources().add(image);
        for (auto const rid : { not_image, in_window, in_app }) {
            SCOPED_TRACE(rid);
            EXPECT_EQ(error_text(app.invoke("plugin:image|size", Json { { "rid", rid } })),
                fmt::format("The resource id {} is invalid.", rid));
        }
        // A rid given as a string is an argument type error, not a failed lookup.
        EXPECT_EQ(error_text(app.invoke("plugin:image|rgba", Json { { "rid", "1" } })),
            "invalid args `rid` for command `rgba`: invalid type: string \"1\", expected u32");
    }

    // The unsupported error comes whatever the arguments are, even an empty object, so it is
    // answered before any argument is checked.
    TEST(ImageCommands, DecodingCommandsAlwaysFail)
    {
        plugin_test::PluginApp app;
        for (auto const& args :
            { Json::object(), Json { { "bytes", { 137, 80, 78, 71 } } }, Json { { "path", "/x.png" } } }) {
            SCOPED_TRACE(args.dump());
            EXPECT_EQ(error_text(app.invoke("plugin:image|from_bytes", args)),
                "creating images from encoded bytes is not supported: this program includes no image decoder");
            EXPECT_EQ(error_text(app.invoke("plugin:image|from_path", args)),
                "creating images from files is not supported: this program includes no image decoder");
        }
    }

    // The forms are tried in the order Path, Bytes, Rid, Rgba, and the first one that fits is
    // taken: "7" is a string and so a Path, [] is Bytes, 4294967295 (the largest u32) is a Rid
    // while 4294967296 fits nothing, [1, 256] fails Bytes because 256 is not a byte, and an extra
    // key does not stop the Rgba form.
    TEST(JsImage, TheFirstFormThatFitsWins)
    {
        enum Form { Path, Bytes, Rid, Rgba, None };
        struct Case {
            Json value;
            Form form;
        };
        const Case cases[] = {
            { "icon.png", Path },
            { "7", Path },
            { Json::array(), Bytes },
            { { 1, 2, 3 }, Bytes },
            { 7, Rid },
            { 4294967295U, Rid },
            { Json { { "rgba", { 1, 2, 3, 4 } }, { "width", 1 }, { "height", 1 }, { "extra", true } }, Rgba },
            { { 1, 256 }, None },
            { -1, None },
            { 1.5, None },
            { 4294967296ULL, None },
            { Json { { "rgba", { 1 } }, { "width", 1 } }, None },
            { Json { { "rgba", "AAAA" }, { "width", 1 }, { "height", 1 } }, None },
            { nullptr, None },
            { true, None },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value.dump());
            auto const image = JsImage::read(c.value);
            if (c.form == None) {
                ASSERT_FALSE(image);
                EXPECT_EQ(image.error(), "data did not match any variant of untagged enum JsImage");
            } else {
                ASSERT_TRUE(image);
                // Form's values follow the variant's alternatives in order, so index() names the
                // form that was read.
                EXPECT_EQ(image->value.index(), static_cast<std::size_t>(c.form));
            }
        }
    }

    // Of the four forms only a rid and inline RGBA data give an Image; a path and encoded bytes
    // each get their own error, and a rid of another type or a rid with no entry reads as invalid.
    TEST(JsImage, OnlyRidsAndPixelsBecomeImages)
    {
        ResourceTable table;
        auto const stored = std::make_shared<Image>();
        auto const rid = table.add(stored);
        auto const other = table.add(std::make_shared<NotAnImage>());

        auto const by_rid = resolve_image(Json(rid), table);
        ASSERT_TRUE(by_rid);
        EXPECT_EQ(*by_rid, stored);

        // Inline data gives an Image made from the given bytes and sizes, with no table entry
        // needed.
        auto const direct = resolve_image(Json { { "rgba", { 9, 8, 7, 6 } }, { "width", 1 }, { "height", 1 } }, table);
        ASSERT_TRUE(direct);
        EXPECT_EQ((*direct)->rgba, (std::vector<std::uint8_t> { 9, 8, 7, 6 }));
        EXPECT_EQ((*direct)->width, 1U);

        struct Case {
            Json value;
            std::string error;
        };
        const Case cases[] = {
            { "/usr/share/icons/app.png", "expected RGBA image data, found a file path" },
            { { 137, 80, 78, 71 }, "expected RGBA image data, found raw bytes" },
            { other, fmt::format("The resource id {} is invalid.", other) },
            { rid + 1, fmt::format("The resource id {} is invalid.", rid + 1) },
            { false, "data did not match any variant of untagged enum JsImage" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value.dump());
            auto const image = resolve_image(c.value, table);
            ASSERT_FALSE(image);
            EXPECT_EQ(image.error().text(), c.error);
        }
    }

}

}
