// Web links that leave the application: only http and https addresses, opened in the
// desktop's default handler (the user's browser). Only the GTK backend uses this header.
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

namespace corvane::runtime::gtk {

// The address as the URL parser writes it when it is an http or https URL; none otherwise.
std::optional<std::string> web_link(std::string_view address);

// Hands a link to the desktop's default handler for it, without waiting; a failure costs one
// debug line.
void open_in_default_handler(const std::string& link);

}
