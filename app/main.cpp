// QDX Desktop: the desktop shell of the QDX WA Gateway.
#include "app/start.hpp"
#include "core/panic.hpp"
#include "runtime/gtk/gtk_platform.hpp"

#include <cstdlib>

int main()
{
    auto platform = corvane::runtime::gtk::GtkPlatform::create();
    if (!platform)
        corvane::panic("error while running corvane application: " + platform.error().text());
    auto app = qdx::build_app(**platform);
    if (!app)
        corvane::panic("error while running corvane application: " + app.error().text());
    return app->run();
}
