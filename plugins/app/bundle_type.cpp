// The package-kind marker and its reading.
#include "plugins/app/bundle_type.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace corvane::plugins {

namespace {

    constexpr std::string_view marker_prefix = "__CORVANE_BUNDLE_TYPE_VAR_";

}

// The marker the packaging step looks for in the built file and overwrites in place, so its text
// must appear nowhere else in the program and keep its length. `volatile` stops the compiler
// from folding reads of it into the initial text; `used` keeps it in the file even if an
// optimiser thinks otherwise.
[[gnu::used]] volatile char bundle_type_marker[] = "__CORVANE_BUNDLE_TYPE_VAR_UNK";

std::string_view bundle_type_name(BundleType type)
{
    switch (type) {
    case BundleType::Deb:
        return "deb";
    case BundleType::Rpm:
        return "rpm";
    case BundleType::AppImage:
        return "appimage";
    case BundleType::Msi:
        return "msi";
    case BundleType::Nsis:
        return "nsis";
    case BundleType::App:
        return "app";
    case BundleType::Dmg:
        return "dmg";
    }
    return "app";
}

BundleType bundle_type_from_marker(std::string_view marker)
{
    // The initial text's length: a packaging step that changed the length did not follow the rule.
    if (marker.size() != sizeof bundle_type_marker - 1 || !marker.starts_with(marker_prefix))
        return BundleType::App;
    struct Suffix {
        std::string_view letters;
        BundleType type;
    };
    constexpr std::array suffixes {
        Suffix { "DEB", BundleType::Deb },
        Suffix { "RPM", BundleType::Rpm },
        Suffix { "APP", BundleType::AppImage },
        Suffix { "MSI", BundleType::Msi },
        Suffix { "NSS", BundleType::Nsis },
    };
    auto const letters = marker.substr(marker_prefix.size());
    for (auto const& suffix : suffixes) {
        if (letters == suffix.letters)
            return suffix.type;
    }
    return BundleType::App;
}

BundleType bundle_type()
{
    // Byte by byte through the volatile array, up to the first NUL: a rewritten marker with a
    // shorter text stored in it reads as that shorter text.
    std::string marker;
    for (std::size_t i = 0; i < sizeof bundle_type_marker; ++i) {
        char const c = bundle_type_marker[i];
        if (c == '\0')
            break;
        marker.push_back(c);
    }
    return bundle_type_from_marker(marker);
}

}
