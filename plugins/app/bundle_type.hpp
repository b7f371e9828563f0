// The kind of package the application was installed from. The build leaves a marker text in
// the program's data; a packaging step that knows the kind overwrites its last three letters in
// the built file, and bundle_type() reads the marker back at run time. Any thread.
#pragma once

#include <string_view>

namespace corvane::plugins {

// The marker: "__CORVANE_BUNDLE_TYPE_VAR_" and three letters, UNK until a packaging step says.
extern volatile char bundle_type_marker[];

enum class BundleType { Deb, Rpm, AppImage, Msi, Nsis, App, Dmg };

// "deb", "rpm", "appimage", "msi", "nsis", "app", "dmg": the page's names.
std::string_view bundle_type_name(BundleType type);

// The kind a marker text names; the untouched marker, and anything unknown, is an app bundle.
BundleType bundle_type_from_marker(std::string_view marker);

// The kind named by this program's marker, as it is in memory now.
BundleType bundle_type();

}
