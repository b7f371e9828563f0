// qdx-export-icons: writes the application icon as PNG files for the desktop's icon theme. It draws
// the same artwork as the compiled-in window icon, so the launcher, the task switcher and the
// window show one picture. Runs at build time.
//
// Usage: qdx-export-icons <output folder> <size>...
// Writes <output folder>/<size>x<size>/apps/org.qadrix.desktop.png for every size (the hicolor
// layout), creating the folders it needs.

#include "context/default_window_icon.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view icon_name = "org.qadrix.desktop";
constexpr std::uint32_t largest_size = 1024;

bool write_png(const std::filesystem::path& file, std::uint32_t size)
{
    auto rgba = qdx::draw_app_icon(size);
    auto const side = static_cast<int>(size);
    GdkPixbuf* pixbuf
        = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4, nullptr, nullptr);
    GError* error = nullptr;
    bool const saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, "compression", "9", nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::fprintf(stderr, "qdx-export-icons: cannot write %s: %s\n", file.c_str(), error ? error->message : "?");
        g_clear_error(&error);
    }
    return saved;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qdx-export-icons <output folder> <size>...\n");
        return 2;
    }
    std::filesystem::path const root = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string_view const text = argv[i];
        std::uint32_t size = 0;
        auto const [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (parsed != std::errc {} || end != text.data() + text.size() || size == 0 || size > largest_size) {
            std::fprintf(stderr, "qdx-export-icons: not an icon size: %s\n", argv[i]);
            return 2;
        }
        auto const folder = root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "qdx-export-icons: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
            return 1;
        }
        if (!write_png(folder / (std::string(icon_name) + ".png"), size))
            return 1;
    }
    return 0;
}
