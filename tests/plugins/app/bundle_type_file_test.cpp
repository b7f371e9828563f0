// The package-kind marker as a packaging step meets it: in the built file. The test copies the
// built bundle_type_probe, finds the marker's bytes, overwrites their three last letters in the
// copy in place, runs the copy and reads the `bundle_type` answer it prints.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::plugins {
namespace {

    // Built at run time, so that this test program does not hold the marker's text itself.
    std::string marker_with(std::string_view suffix)
    {
        return std::string("__CORVANE_BUNDLE_TYPE_VAR_") + std::string(suffix);
    }

    std::string read_bytes(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }

    struct Run {
        int status { -1 };
        std::string output;
    };

    Run run_program(const std::filesystem::path& path)
    {
        Run run;
        std::FILE* pipe = ::popen(("'" + path.string() + "' 2>&1").c_str(), "r");
        if (!pipe)
            return run;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            run.output += buffer;
        int const status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // A private folder for the copies, removed with everything in it.
    struct ScratchFolder {
        ScratchFolder()
            : path(std::filesystem::temp_directory_path() / ("qdx-bundle-type-" + std::to_string(::getpid())))
        {
            std::filesystem::create_directories(path);
        }
        ~ScratchFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };

    TEST(BundleType, PatchedCopyOfTheBuiltProgramAnswersThePatchedKind)
    {
        std::string const built = read_bytes(QDX_BUNDLE_TYPE_PROBE);
        ASSERT_FALSE(built.empty()) << QDX_BUNDLE_TYPE_PROBE;
        auto const at = built.find(marker_with("UNK"));
        ASSERT_NE(at, std::string::npos) << "no marker in the built program";
        // The packaging step rewrites the first match; a second one would make that a guess.
        ASSERT_EQ(built.find(marker_with("UNK"), at + 1), std::string::npos);
        auto const suffix_at = at + marker_with("").size();

        ScratchFolder scratch;
        auto const copy = scratch.path / "bundle_type_probe";
        std::filesystem::copy_file(QDX_BUNDLE_TYPE_PROBE, copy, std::filesystem::copy_options::overwrite_existing);
        struct Case {
            std::string_view suffix;
            std::string_view answer;
        };
        // UNK is the untouched file: the control that the probe answers at all.
        const Case cases[]
            = { { "UNK", R"("app")" }, { "NSS", R"("nsis")" }, { "APP", R"("appimage")" }, { "DEB", R"("deb")" } };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.suffix);
            {
                // In place, the length unchanged, as the packaging step does it.
                std::fstream file(copy, std::ios::binary | std::ios::in | std::ios::out);
                file.seekp(static_cast<std::streamoff>(suffix_at));
                file.write(c.suffix.data(), static_cast<std::streamsize>(c.suffix.size()));
                ASSERT_TRUE(file.good());
            }
            auto const run = run_program(copy);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, std::string(c.answer) + "\n");
        }
    }

}
}
