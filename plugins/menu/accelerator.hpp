// Accelerator texts: modifier names and one key name joined by plus signs ("CmdOrCtrl+Shift+S",
// "Alt+F4", "Ctrl++"). Names are case-insensitive. Command (Cmd, CmdOrCtrl, CommandOrControl …)
// is Control here, as desktops on this platform spell the shortcuts that macOS gives Command;
// Super and Meta name the Super key. Any thread.
#pragma once

#include "base/result.hpp"
#include "runtime/menu_snapshot.hpp"

#include <string_view>

namespace corvane::plugins {

// Fails with a menu error naming the text and what is wrong with it.
Result<runtime::Accelerator> parse_accelerator(std::string_view text);

}
