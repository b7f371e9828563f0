// The permission manifests of every plugin the application knows: for each command an allow and
// a deny permission, and each plugin's default set.
#pragma once

#include "ipc/acl.hpp"

#include <string_view>

namespace qdx {

corvane::ipc::Manifests make_manifests();

// The plugin whose commands a manifest describes: "core:window" -> "window", "notification" ->
// "notification". Command keys are built from it ("plugin:window|title").
std::string_view plugin_of_manifest(std::string_view manifest_key);

}
