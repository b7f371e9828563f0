// Path arithmetic as the page sees it: the answers and error texts of the `path` commands for
// the cases where the component walk is easy to get wrong (dots, repeated and trailing
// separators, the root, names without parents or extensions).
#include "tests/plugins/plugin_app.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace corvane::plugins {

namespace {

    // One command call and its expected outcome. `answer` holds the result on success and the
    // error text on failure. It is compared as parsed JSON, so it may be a string or a boolean.
    struct Case {
        std::string_view command;
        Json args;
        bool ok;
        Json answer;
    };

    // Invokes `plugin:path|<command>` with the row's arguments and compares `ok` and the parsed
    // body with the row.
    void check(plugin_test::PluginApp& app, const Case& c)
    {
        SCOPED_TRACE(fmt::format("{} {}", c.command, c.args.dump()));
        auto const answer = app.invoke(fmt::format("plugin:path|{}", c.command), c.args);
        // A call with no reply stops this row, because its body would not be JSON to parse.
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(Json::parse(answer.body), c.answer);
    }

    // Builds the `{"path": text}` argument object that most commands take.
    Json path(std::string_view text) { return Json { { "path", text } }; }
    // Builds the `{"paths": [...]}` argument object that `join` and `resolve` take.
    Json paths(std::vector<std::string> list) { return Json { { "paths", std::move(list) } }; }

    // `.` segments and repeated separators are removed, and `..` removes the name before it. A
    // leading `..` in a longer relative path is dropped ("../a" becomes "a"), yet ".." alone
    // stays, and "/.." becomes "/". Normalize keeps a trailing separator ("a/./b/../c/" becomes
    // "a/c/"), but "./" gives "". A backslash is kept as an ordinary character. `join` of nothing,
    // or of "a" and "..", gives ".". Absolute later parts do not restart ("/a", "/b", "" gives
    // "/a/b"). The joined result drops a trailing separator.
    TEST(PathCommands, NormalizeAndJoin)
    {
        plugin_test::PluginApp app;
        const Case cases[] = {
            { "normalize", path("a/./b/../c/"), true, "a/c/" },
            { "normalize", path("."), true, "." },
            { "normalize", path(".."), true, ".." },
            { "normalize", path("/.."), true, "/" },
            { "normalize", path(""), true, "" },
            { "normalize", path("/a//b/./"), true, "/a/b/" },
            // A ".." with nothing before it to remove is dropped.
            { "normalize", path("../a"), true, "a" },
            { "normalize", path("a/b/.."), true, "a" },
            // The trailing separator is kept but never doubled, and never makes a relative path
            // the root.
            { "normalize", path("/"), true, "/" },
            { "normalize", path("./"), true, "" },
            { "normalize", path("a\\"), true, "a\\" },
            { "join", paths({ "a", "b/", "../c" }), true, "a/c" },
            { "join", paths({}), true, "." },
            { "join", paths({ "a", ".." }), true, "." },
            { "join", paths({ "/a", "/b", "" }), true, "/a/b" },
            { "join", paths({ "a\\", "b" }), true, "a\\b" },
        };
        for (const auto& c : cases)
            check(app, c);
    }

    // `dirname` of "a" is "", but "/" and "" have no parent. `extname` returns the last extension
    // without its dot and ignores a trailing separator. ".bashrc" and ".." have none. `basename`
    // strips `ext` only when it is a suffix, so the whole name as `ext` gives "". A null `ext`
    // counts as absent. The last two rows check the argument-failure texts.
    TEST(PathCommands, DirnameExtnameBasenameIsAbsolute)
    {
        plugin_test::PluginApp app;
        // Builds arguments with an `ext` key for the `basename` rows.
        auto const with_ext = [](std::string_view p, std::string_view ext) {
            return Json { { "path", p }, { "ext", ext } };
        };
        const Case cases[] = {
            { "dirname", path("/x/file.txt"), true, "/x" },
            { "dirname", path("/x"), true, "/" },
            { "dirname", path("a/b/"), true, "a" },
            { "dirname", path("a/./b"), true, "a" },
            { "dirname", path("a"), true, "" },
            { "dirname", path("/"), false, "path does not have a parent" },
            { "dirname", path(""), false, "path does not have a parent" },
            { "extname", path("/x/file.txt"), true, "txt" },
            { "extname", path("archive.tar.gz/"), true, "gz" },
            { "extname", path("/x/file"), false, "path does not have an extension" },
            { "extname", path("/x/.bashrc"), false, "path does not have an extension" },
            { "extname", path("/x/.."), false, "path does not have an extension" },
            { "extname", path("/"), false, "path does not have an extension" },
            { "basename", with_ext("/x/file.txt", ".txt"), true, "file" },
            { "basename", path("/x/file.txt"), true, "file.txt" },
            { "basename", with_ext("/x/file.txt", "file.txt"), true, "" },
            { "basename", with_ext("/x/file.txt", ".md"), true, "file.txt" },
            { "basename", Json { { "path", "a/b/" }, { "ext", nullptr } }, true, "b" },
            { "basename", path("/"), false, "path does not have a basename" },
            { "basename", path("a/.."), false, "path does not have a basename" },
            { "is_absolute", path("/a"), true, true },
            { "is_absolute", path("a/b"), true, false },
            { "is_absolute", path(""), true, false },
            { "normalize", Json::object(), false,
                "invalid args `path` for command `normalize`: command normalize missing required key path" },
            { "join", Json { { "paths", "a" } }, false,
                "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence" },
        };
        for (const auto& c : cases)
            check(app, c);
    }

    // Moves the process into a fresh directory for the test and back afterwards.
    class InTemporaryDirectory {
    public:
        // Saves the current directory before changing it, so the destructor can return there.
        InTemporaryDirectory()
            : m_previous(std::filesystem::current_path())
        {
            // `mkdtemp` rewrites the XXXXXX in place, so the pattern has to live in a mutable
            // string.
            std::string pattern = (std::filesystem::temp_directory_path() / "qdx-path-XXXXXX").native();
            // `canonical` resolves links in the temporary path, so expected answers built from
            // `directory()` match the current directory as the process reports it.
            m_directory = std::filesystem::canonical(mkdtemp(pattern.data()));
            std::filesystem::current_path(m_directory);
        }
        // Returns to the saved directory before deleting the temporary one, so the process is not
        // left in a removed directory. The `error_code` overload keeps a removal failure from
        // throwing in a destructor.
        ~InTemporaryDirectory()
        {
            std::filesystem::current_path(m_previous);
            std::error_code ignored;
            std::filesystem::remove_all(m_directory, ignored);
        }
        const std::filesystem::path& directory() const { return m_directory; }

    private:
        std::filesystem::path m_previous;
        std::filesystem::path m_directory;
    };

    // `resolve` of nothing is the current directory. Relative parts are appended to it and
    // normalized. An absolute part restarts from itself, and `..` above the root stays at "/".
    TEST(PathCommands, ResolveStartsFromTheCurrentDirectory)
    {
        plugin_test::PluginApp app;
        // Constructed after `app`, so it is destroyed first, and the process's directory is
        // restored while the app still exists.
        InTemporaryDirectory const here;
        auto const cwd = here.directory().native();
        const Case cases[] = {
            { "resolve", paths({}), true, cwd },
            { "resolve", paths({ "a", "./b/", "../c" }), true, cwd + "/a/c" },
            { "resolve", paths({ "a", "/x", "y", ".." }), true, "/x" },
            { "resolve", paths({ "/", "..", "..", "z" }), true, "/z" },
        };
        for (const auto& c : cases)
            check(app, c);

        // A current directory that was removed under the process cannot be read.
        auto const gone = here.directory() / "gone";
        // Creates a subdirectory, enters it and deletes it. This leaves the process's current
        // directory removed.
        std::filesystem::create_directory(gone);
        std::filesystem::current_path(gone);
        std::filesystem::remove(gone);
        // The failure text ends with the system's error message for the missing directory. The
        // destructor still succeeds afterwards, because it returns to the saved path and `gone` is
        // already removed.
        check(app, { "resolve", paths({ "a" }), false, "failed to read current dir: No such file or directory" });
    }

}

}
