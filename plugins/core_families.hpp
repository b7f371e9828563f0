// The command families every application has, and the builder that has them: what an
// application built here can do before it adds plugins of its own.
#pragma once

#include "core/builder.hpp"

#include <memory>
#include <vector>

namespace corvane::plugins {

// Installs the menu manager on the runtime (the default menu becomes the application menu) and
// makes the families in registration order: path, event, window, webview, app, resources,
// image, menu, and the channel family last.
Result<std::vector<std::unique_ptr<Plugin>>> core_families(const AppHandle& app, runtime::Platform& platform);

// Builder::create() with the core families.
Result<Builder> core_builder();

}
