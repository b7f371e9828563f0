// QDX Desktop's window program: the desktop shell of the QDX WA Gateway. The launcher
// (launcher.cpp) starts it when no copy runs yet.
#include "app/launch.hpp"
#include "app/start.hpp"
#include "base/panic.hpp"
#include "context/generated_context.hpp"
#include "runtime/gtk/gtk_application.hpp"
#include "runtime/gtk/gtk_platform.hpp"

#include <cstdlib>
#include <memory>
#include <span>
#include <string>

int main(int argc, char** argv)
{
    // One running copy per session: a launch while the application runs hands its links to it
    // and ends here, before connecting to the display or building anything.
    std::unique_ptr<corvane::runtime::SingleInstance> instance;
    std::string application_id;
    if (auto const config = qdx::make_config()) {
        application_id = config->identifier;
        auto const links = qdx::launch_links(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
        instance = corvane::runtime::gtk::AppInstance::claim(config->identifier, links);
        if (!instance)
            return EXIT_SUCCESS;
    }
    auto platform = corvane::runtime::gtk::GtkPlatform::create(application_id);
    if (!platform)
        corvane::panic("error while running corvane application: " + platform.error().text());
    (*platform)->set_instance(std::move(instance));
    auto app = qdx::build_app(**platform);
    if (!app)
        corvane::panic("error while running corvane application: " + app.error().text());
    return app->run();
}
