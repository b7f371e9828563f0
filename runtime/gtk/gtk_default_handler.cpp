// Web links opened in the desktop's default handler.
#include "runtime/gtk/gtk_default_handler.hpp"

#include "core/log.hpp"
#include "support/url/url.hpp"

namespace corvane::runtime::gtk {

std::optional<std::string> web_link(std::string_view address)
{
    auto const parsed = url::Url::parse(address);
    if (!parsed)
        return std::nullopt;
    auto const protocol = parsed->protocol();
    if (protocol != "http:" && protocol != "https:")
        return std::nullopt;
    return parsed->href();
}

void open_in_default_handler(GtkWindow* parent, const std::string& link)
{
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(parent, link.c_str(), GDK_CURRENT_TIME, &error)) {
        log::debug("could not open " + link + ": " + (error ? error->message : "no reason given"));
        g_clear_error(&error);
    }
}

}
