// The listen and delivery scripts, run the way a page runs them: in node's vm, whose global
// stands in for the page's window, with the page's real delivery function installed first.
#include "event/listeners.hpp"
#include "event/page_scripts.hpp"
#include "scripts/embedded.hpp"
#include "support/template_renderer.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::event {
namespace {

    // Runs the scripts in order in one sandbox and answers what the driver printed: the listener
    // table's property descriptors and every runCallback the page made.
    constexpr std::string_view driver = R"(
const vm = require('node:vm')
const fs = require('node:fs')
const scripts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))
const sandbox = {}
sandbox.window = sandbox
const calls = []
sandbox.__CORVANE_INTERNALS__ = { runCallback: (id, data) => calls.push({ id, data, seenId: data.id }) }
vm.createContext(sandbox)
for (const script of scripts.run) vm.runInContext(script, sandbox)
const describe = (object, key) => {
  const d = Object.getOwnPropertyDescriptor(object, key)
  return d && { writable: d.writable, enumerable: d.enumerable, configurable: d.configurable }
}
const table = sandbox[scripts.table]
const out = {
  table: describe(sandbox, scripts.table),
  tableHasPrototype: Object.getPrototypeOf(table) !== null,
  eventKeys: Object.keys(table),
  event: describe(table, scripts.event),
  entry: describe(table[scripts.event], scripts.id),
  record: table[scripts.event][scripts.id],
  calls: calls.map(c => ({ id: c.id, event: c.data.event, payload: c.data.payload })),
  ids: calls.map(c => c.seenId),
  oneEnvelope: calls.length > 1 && calls.every(c => c.data === calls[0].data)
}
process.stdout.write(JSON.stringify(out))
)";

    // Writes the driver and input to a per-process temporary folder and runs node with stderr
    // merged into stdout, so a script error comes back as output and the failed parse below prints
    // it; the folder is removed afterwards, and a failed popen answers empty text.
    std::string run_in_node(const Json& input)
    {
        auto const directory = std::filesystem::temp_directory_path() / ("event_scripts_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "driver.js") << driver;
        std::ofstream(directory / "input.json") << input.dump();
        auto const command
            = "node " + (directory / "driver.js").string() + " " + (directory / "input.json").string() + " 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer {};
            while (auto const read = std::fread(buffer.data(), 1, buffer.size(), pipe))
                output.append(buffer.data(), read);
            ::pclose(pipe);
        }
        std::filesystem::remove_all(directory);
        return output;
    }

    TEST(PageScripts, ListenThenDeliverInAPage)
    {
        // Skipped rather than failed on machines without node.
        if (std::system("node --version > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "node is not installed";

        // Placeholders are replaced with JSON values of the registry's names, so the rendered
        // delivery function uses the same function and table names as the scripts Listeners
        // builds.
        std::vector<support::TemplateReplacement> const names {
            { "__TEMPLATE_function_name__", Json(std::string(Listeners::emit_function_name)) },
            { "__TEMPLATE_listeners_object_name__", Json(std::string(Listeners::listeners_object_name)) },
        };
        auto const delivery_function = support::render_template(scripts::event_initialization_js, names);
        ASSERT_TRUE(delivery_function) << delivery_function.error();

        auto const table = Listeners::listeners_object_name;
        // The target text is the same JSON form the native side writes for a page.
        auto const target = *to_json_text(EventTarget::window("main"));
        // Id 99 is never registered in this page, so delivery must skip it.
        std::vector<EventId> const ids { 3, 99, 8 };
        // "id" is a string because JavaScript object keys are strings; the driver reads
        // table[event]["3"]; the "unheard" emit has no table entry, so it must make no calls.
        Json const input {
            { "table", table },
            { "event", "corvane://resize" },
            { "id", "3" },
            { "run",
                {
                    *delivery_function,
                    listen_script(table, "corvane://resize", target, 41, 3),
                    listen_script(table, "corvane://resize", R"({"kind":"Any"})", 42, 8),
                    // Listening to another name later must keep the existing table.
                    listen_script(table, "été", R"({"kind":"App"})", 43, 9),
                    emit_script(Listeners::emit_function_name,
                        EmitArgs::from_text("corvane://resize", R"({"width":800,"height":600})"), ids),
                    emit_script(Listeners::emit_function_name, EmitArgs::from_text("unheard", "null"), ids),
                } },
        };
        auto const output = run_in_node(input);
        Json result;
        try {
            result = Json::parse(output);
        } catch (const Json::exception&) {
            FAIL() << output;
        }

        // The table and each event's object are neither writable, enumerable nor configurable, so
        // eventKeys is empty even though an event is registered; only the listener entry is
        // configurable.
        Json const locked { { "configurable", false }, { "enumerable", false }, { "writable", false } };
        EXPECT_EQ(result["table"], locked);
        EXPECT_EQ(result["tableHasPrototype"], false);
        EXPECT_EQ(result["eventKeys"], Json::array());
        EXPECT_EQ(result["event"], locked);
        EXPECT_EQ(result["entry"], (Json { { "configurable", true }, { "enumerable", false }, { "writable", false } }));
        // The record keeps the handler id and the target parsed into an object, not as text.
        EXPECT_EQ(result["record"],
            (Json { { "handlerId", 41 }, { "target", { { "kind", "Window" }, { "label", "main" } } } }));

        // Id 99 has no entry in this page and is skipped; both listeners get one envelope object.
        Json const payload { { "height", 600 }, { "width", 800 } };
        EXPECT_EQ(result["calls"],
            (Json { { { "event", "corvane://resize" }, { "id", 41 }, { "payload", payload } },
                { { "event", "corvane://resize" }, { "id", 42 }, { "payload", payload } } }));
        // Read inside each call: the shared envelope's id is 3 for the first listener and 8 for
        // the second, so it carries the current event id at each call.
        EXPECT_EQ(result["ids"], (Json { 3, 8 }));
        EXPECT_EQ(result["oneEnvelope"], true);
    }

}
}
