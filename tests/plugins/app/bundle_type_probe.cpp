// bundle_type_probe: asks the application, as its main page would, for `plugin:app|bundle_type`
// and prints the answer's JSON text on standard output (status 0 on a success answer). The
// application is the real one with the compiled-in context, on the headless backend. The
// package-kind test copies this built file, overwrites the marker in the copy the way a
// packaging step does, and runs the copy.
#include "tests/harness/headless_app.hpp"

#include <cstdio>

int main()
{
    auto app = corvane::test::HeadlessApp::with_compiled_in_context();
    auto const answer = app.invoke("plugin:app|bundle_type");
    std::printf("%s\n", answer.body.c_str());
    return answer.status == corvane::test::Answer::Success ? 0 : 1;
}
