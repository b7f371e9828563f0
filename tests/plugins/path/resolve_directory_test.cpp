// Well-known directories: where each number leads under a controlled environment (HOME, the XDG
// variables, the user's user-dirs.dirs), the argument errors, and the resource directory, which
// a path cannot climb out of.
#include "plugins/path/base_directory.hpp"
#include "tests/plugins/plugin_app.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace corvane::plugins {

namespace {

    namespace fs = std::filesystem;

    // Gives each fixture its own home directory, which the fixture's destructor removes. mkdtemp
    // rewrites the trailing XXXXXX of the buffer in place, so the pattern must be a mutable
    // std::string whose data() is passed. The result is canonicalised so that the expected strings
    // built from `home` have symlinks resolved.
    fs::path make_temporary_directory()
    {
        std::string pattern = (fs::temp_directory_path() / "qdx-dirs-XXXXXX").native();
        return fs::canonical(mkdtemp(pattern.data()));
    }

    // Sets (or, given nullopt, unsets) environment variables for one test and restores them.
    class ScopedEnvironment {
    public:
        // Saves each variable's earlier value before changing it, with nullopt meaning it was
        // absent. The destructor then unsets such a variable instead of leaving it set to an empty
        // string. Map keys are unique, so each variable is saved once.
        explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values)
        {
            for (auto const& [name, value] : values) {
                // The getenv pointer is copied into a std::string at once, because the setenv that
                // follows may overwrite the storage it points into.
                auto const* previous = std::getenv(name.c_str());
                m_saved.emplace(name, previous ? std::optional<std::string>(previous) : std::nullopt);
                set(name, value);
            }
        }
        ~ScopedEnvironment()
        {
            for (auto const& [name, value] : m_saved)
                set(name, value);
        }

    private:
        // An overwrite flag of 1 replaces any existing value; nullopt removes the variable
        // entirely.
        static void set(const std::string& name, const std::optional<std::string>& value)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::map<std::string, std::optional<std::string>> m_saved;
    };

    // `app` is declared before `home`, so the application is started before any test changes HOME.
    // The expectations therefore rely on the variables being read when each command is invoked.
    class ResolveDirectory : public ::testing::Test {
    protected:
        ResolveDirectory()
            : home(make_temporary_directory())
        {
        }
        ~ResolveDirectory() override
        {
            // The error_code overload keeps a cleanup failure from throwing out of the destructor.
            std::error_code ignored;
            fs::remove_all(home, ignored);
        }

        void write_user_dirs(const fs::path& config_home, std::string_view text) const
        {
            fs::create_directories(config_home);
            // The temporary stream is closed at the end of this statement, so the file is complete
            // on disk before the next resolve call.
            std::ofstream(config_home / "user-dirs.dirs") << text;
        }

        // The "path" key is added only when a path is given, so nullopt tests an absent key, not a
        // JSON null.
        plugin_test::DirectAnswer resolve(Json directory, std::optional<std::string> path = std::nullopt)
        {
            Json args { { "directory", std::move(directory) } };
            if (path)
                args["path"] = *path;
            return app.invoke("plugin:path|resolve_directory", args);
        }

        // The answer as a path, or the error text prefixed with "error: ".
        std::string answer_text(const plugin_test::DirectAnswer& answer)
        {
            // A success body is the path as a JSON string and a failure body is the error value as
            // JSON, so both parse to a string. get<std::string> would throw on any other shape.
            auto const value = Json::parse(answer.body);
            return (answer.ok ? "" : "error: ") + value.get<std::string>();
        }

        plugin_test::PluginApp app;
        fs::path home;
    };

    constexpr std::string_view user_dirs = R"(# written by xdg-user-dirs-update
XDG_DESKTOP_DIR="$HOME/Desktop"
XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_TEMPLATES_DIR="$HOME/Templates"
XDG_PUBLICSHARE_DIR="$HOME/"
XDG_DOCUMENTS_DIR="/srv/documents"
XDG_MUSIC_DIR="$HOME/My\ Music"
  XDG_PICTURES_DIR = "$HOME/Pictures"
XDG_VIDEOS_DIR=$HOME/Videos
)";

    TEST_F(ResolveDirectory, FollowsHomeAndUserDirsWhenNoXdgVariableIsSet)
    {
        // Every XDG variable and TMPDIR is unset, so each answer below comes from HOME, from the
        // built-in defaults and from the user-dirs.dirs file.
        ScopedEnvironment const environment({ { "HOME", home.native() }, { "XDG_CONFIG_HOME", std::nullopt },
            { "XDG_DATA_HOME", std::nullopt }, { "XDG_CACHE_HOME", std::nullopt }, { "XDG_BIN_HOME", std::nullopt },
            { "XDG_RUNTIME_DIR", std::nullopt }, { "TMPDIR", std::nullopt } });
        // With XDG_CONFIG_HOME unset, ~/.config is where user-dirs.dirs is looked for.
        write_user_dirs(home / ".config", user_dirs);
        auto const h = home.native();
        // 4 and 5 both answer the data directory, 12 falls back to /tmp without TMPDIR, and 22
        // fails without XDG_RUNTIME_DIR. 11, the resource directory, is tested separately.
        const std::pair<int, std::string> cases[] = {
            { 1, h + "/My Music" },
            { 2, h + "/.cache" },
            { 3, h + "/.config" },
            { 4, h + "/.local/share" },
            { 5, h + "/.local/share" },
            { 6, "/srv/documents" },
            { 7, h + "/Downloads" },
            { 8, h + "/Pictures" },
            // Switched off (set to the home directory itself), and not quoted.
            { 9, "error: unknown path" },
            { 10, "error: unknown path" },
            { 12, "/tmp" },
            { 13, h + "/.config/org.qadrix.desktop" },
            { 14, h + "/.local/share/org.qadrix.desktop" },
            { 15, h + "/.local/share/org.qadrix.desktop" },
            { 16, h + "/.cache/org.qadrix.desktop" },
            { 17, h + "/.local/share/org.qadrix.desktop/logs" },
            { 18, h + "/Desktop" },
            { 19, h + "/.local/bin" },
            { 20, h + "/.local/share/fonts" },
            { 21, h },
            { 22, "error: unknown path" },
            { 23, h + "/Templates" },
        };
        for (auto const& [number, expected] : cases) {
            // Tags any failure with the directory number being checked.
            SCOPED_TRACE(number);
            EXPECT_EQ(answer_text(resolve(number)), expected);
        }
    }

    // XDG_CACHE_HOME is relative, so it is ignored and 2 falls back to ~/.cache. The absolute
    // variables are used as given, and 14 appends its own folder to XDG_DATA_HOME.
    TEST_F(ResolveDirectory, HonoursAbsoluteXdgVariablesOnly)
    {
        auto const config = home / "conf";
        ScopedEnvironment const environment({ { "HOME", home.native() }, { "XDG_CONFIG_HOME", config.native() },
            { "XDG_DATA_HOME", "/data" }, { "XDG_CACHE_HOME", "relative/cache" }, { "XDG_BIN_HOME", "/opt/bin" },
            { "XDG_RUNTIME_DIR", "/run/user/1000" }, { "TMPDIR", "/var/tmp" } });
        // This user-dirs.dirs has only a desktop entry, so 7 finds no entry and fails.
        write_user_dirs(config, "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
        auto const h = home.native();
        const std::pair<int, std::string> cases[] = {
            { 2, h + "/.cache" },
            { 3, config.native() },
            { 12, "/var/tmp" },
            { 14, "/data/org.qadrix.desktop" },
            { 18, h + "/Bureau" },
            { 19, "/opt/bin" },
            { 22, "/run/user/1000" },
            // The user-dirs.dirs under ~/.config is not read when XDG_CONFIG_HOME points elsewhere.
            { 7, "error: unknown path" },
        };
        for (auto const& [number, expected] : cases) {
            SCOPED_TRACE(number);
            EXPECT_EQ(answer_text(resolve(number)), expected);
        }
    }

    TEST_F(ResolveDirectory, AppendsThePathAndRejectsBadNumbers)
    {
        // Only HOME and XDG_DATA_HOME matter here, because every call below uses 14.
        ScopedEnvironment const environment({ { "HOME", home.native() }, { "XDG_DATA_HOME", std::nullopt } });
        auto const data = home.native() + "/.local/share/org.qadrix.desktop";
        // The path is joined as written: ".." is kept, not collapsed. An absolute path comes back
        // unchanged in place of the data directory.
        EXPECT_EQ(answer_text(resolve(14, "logs/../x.txt")), data + "/logs/../x.txt");
        EXPECT_EQ(answer_text(resolve(14, "/etc/hosts")), "/etc/hosts");
        EXPECT_EQ(answer_text(resolve(14, std::nullopt)), data);

        constexpr std::string_view prefix = "error: invalid args `directory` for command `resolve_directory`: ";
        constexpr std::string_view numbers
            = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
        // 0 and 24 lie outside 1..23, so they fail the membership check, and the message lists
        // every accepted number.
        EXPECT_EQ(answer_text(resolve(24)), fmt::format("{}invalid value: 24, expected one of: {}", prefix, numbers));
        EXPECT_EQ(answer_text(resolve(0)), fmt::format("{}invalid value: 0, expected one of: {}", prefix, numbers));
        // A numeric string is rejected by type, not converted.
        EXPECT_EQ(answer_text(resolve("14")), fmt::format("{}invalid type: string \"14\", expected u16", prefix));
        // 70000 is above the u16 maximum of 65535, so it fails as a range error before any
        // membership check.
        EXPECT_EQ(answer_text(resolve(70000)), fmt::format("{}invalid value: integer `70000`, expected u16", prefix));
        // Built by hand because resolve() only takes a string path.
        auto const bad_path = app.invoke("plugin:path|resolve_directory", Json { { "directory", 14 }, { "path", 5 } });
        EXPECT_EQ(answer_text(bad_path),
            "error: invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a string");
    }

    // The test program runs from the build tree, so its own folder is the resource directory.
    TEST_F(ResolveDirectory, ResourcePathsStayInsideTheResourceDirectory)
    {
        // On Linux, /proc/self/exe links to the running test binary, whose folder is expected to
        // be the resource directory.
        auto const resources = fs::read_symlink("/proc/self/exe").parent_path().native();
        // Each ".." becomes "_up_", a leading "/" becomes "_root_", and "." segments are dropped.
        // Trace for "./a/../../b/.": "." is dropped, giving a, _up_, _up_, b.
        const std::pair<std::optional<std::string>, std::string> cases[] = {
            { std::nullopt, resources },
            { "icons/app.png", resources + "/icons/app.png" },
            { "../secret", resources + "/_up_/secret" },
            { "/etc/passwd", resources + "/_root_/etc/passwd" },
            { "./a/../../b/.", resources + "/a/_up_/_up_/b" },
        };
        for (auto const& [path, expected] : cases) {
            SCOPED_TRACE(path.value_or("(none)"));
            EXPECT_EQ(answer_text(resolve(11, path)), expected);
        }
    }

    // The executable file itself is never created; only the folders and marker next to its path
    // decide the answer.
    TEST_F(ResolveDirectory, InstalledResourcesAreTheCanonicalDataFolder)
    {
        auto const bin = home / "prefix" / "bin";
        fs::create_directories(bin);
        auto const executable = bin / "qdx-desktop";

        // With no installed folder yet, the call fails with the operating system's not-found text.
        auto const missing = path::resource_directory(executable);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().text(), "No such file or directory");

        fs::create_directories(bin / path::installed_resources_from_executable_folder());
        auto const installed = path::resource_directory(executable);
        ASSERT_TRUE(installed) << installed.error().text();
        EXPECT_EQ(*installed, fs::canonical(bin / path::installed_resources_from_executable_folder()).native());
        // The answer is canonical, so any ".." in the relative installed folder has been resolved
        // away.
        EXPECT_EQ(installed->find(".."), std::string::npos);

        // An empty marker file is enough. Once it is present, the executable's own folder wins
        // even though the installed folder still exists.
        std::ofstream(bin / path::build_tree_marker()) << "";
        EXPECT_EQ(path::resource_directory(executable), bin.native());
    }

}

}
