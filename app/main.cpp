// QDX Desktop: the desktop shell of the QDX WA Gateway.
#include "app/start.hpp"
#include "context/generated_context.hpp"
#include "core/panic.hpp"
#include "runtime/gtk/gtk_platform.hpp"

#include <cstdlib>
#include <span>

int main(int argc, char** argv)
{
    auto platform = corvane::runtime::gtk::GtkPlatform::create();
    if (!platform)
        corvane::panic("error while running corvane application: " + platform.error().text());
    // One running copy per session: a launch while the application runs hands its links to it
    // and ends here, before building anything.
    if (auto const config = qdx::make_config()) {
        auto const links = qdx::launch_links(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
        if (!(*platform)->claim_single_instance(config->identifier, links))
            return EXIT_SUCCESS;
    }
    auto app = qdx::build_app(**platform);
    if (!app)
        corvane::panic("error while running corvane application: " + app.error().text());
    return app->run();
}
