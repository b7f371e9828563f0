// Web links opened in the desktop's default handler.
#include "runtime/gtk/gtk_default_handler.hpp"

#include "base/log.hpp"
#include "runtime/gtk/g_handle.hpp"
#include "support/url/url.hpp"

namespace corvane::runtime::gtk {

// Gives none for an address that does not parse or whose protocol, colon included (as "https:"),
// is anything else; otherwise gives the parser's serialization.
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

namespace {

    void launched(GObject*, GAsyncResult* result, gpointer data)
    {
        // Adopts the copy made by open_in_default_handler, freeing it when this returns.
        GCharHandle const link(static_cast<gchar*>(data));
        GErrorHandle error;
        if (!g_app_info_launch_default_for_uri_finish(result, error.out()))
            log::debug(std::string("could not open ") + link.get() + ": " + (error ? error->message : "no handler"));
    }

}

void open_in_default_handler(const std::string& link)
{
    // The link is copied because the caller's string need not live until the launch completes.
    g_app_info_launch_default_for_uri_async(link.c_str(), nullptr, nullptr, launched, g_strdup(link.c_str()));
}

}
