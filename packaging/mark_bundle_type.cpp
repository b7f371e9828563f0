// qdx-mark-bundle-type: writes the package kind into a built qdx-desktop, the step a package build
// runs on its staged copy of the program so that `bundle_type` names the package the program was
// installed from. The program carries one marker text, "__CORVANE_BUNDLE_TYPE_VAR_" followed by
// three capital letters and a NUL; this tool overwrites the three letters in place and changes
// nothing else in the file.
//
// Usage: qdx-mark-bundle-type <program> <DEB|RPM|APP|MSI|NSS>   overwrite the letters
//        qdx-mark-bundle-type --read <program>                 print the letters
// Fails (status 1) unless the file holds exactly one marker: none means the wrong file, several
// means the tool cannot know which one the program reads.

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view marker_prefix = "__CORVANE_BUNDLE_TYPE_VAR_";
constexpr std::size_t letter_count = 3;
constexpr std::array<std::string_view, 5> kinds { "DEB", "RPM", "APP", "MSI", "NSS" };

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// Offsets of the three letters of every marker in `data`.
std::vector<std::size_t> find_markers(std::string_view data)
{
    std::vector<std::size_t> found;
    for (auto at = data.find(marker_prefix); at != std::string_view::npos; at = data.find(marker_prefix, at + 1)) {
        auto const letters = at + marker_prefix.size();
        if (letters + letter_count >= data.size())
            break;
        bool marker = data[letters + letter_count] == '\0';
        for (std::size_t i = 0; i < letter_count && marker; ++i)
            marker = is_capital(data[letters + i]);
        if (marker)
            found.push_back(letters);
    }
    return found;
}

std::optional<std::string> read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        return std::nullopt;
    return data;
}

// The one marker's offset, or a message on standard error and nothing.
std::optional<std::size_t> the_marker(const char* path, std::string_view data)
{
    auto const markers = find_markers(data);
    if (markers.size() == 1)
        return markers.front();
    std::fprintf(stderr, "qdx-mark-bundle-type: %s holds %zu package-kind markers, expected exactly one\n", path,
        markers.size());
    return std::nullopt;
}

int usage()
{
    std::fprintf(stderr,
        "usage: qdx-mark-bundle-type <program> <DEB|RPM|APP|MSI|NSS>\n"
        "       qdx-mark-bundle-type --read <program>\n");
    return 2;
}

}

int main(int argc, char** argv)
{
    if (argc != 3)
        return usage();
    bool const reading = std::string_view(argv[1]) == "--read";
    const char* path = reading ? argv[2] : argv[1];
    std::string_view const kind = reading ? std::string_view() : std::string_view(argv[2]);
    if (!reading && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        return usage();

    auto const data = read_file(path);
    if (!data) {
        std::fprintf(stderr, "qdx-mark-bundle-type: cannot read %s\n", path);
        return 1;
    }
    auto const at = the_marker(path, *data);
    if (!at)
        return 1;
    if (reading) {
        std::printf("%.*s\n", static_cast<int>(letter_count), data->data() + *at);
        return 0;
    }

    // Overwrite the three bytes in place: the file keeps its size, mode and every other byte.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(*at));
    file.write(kind.data(), static_cast<std::streamsize>(kind.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "qdx-mark-bundle-type: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
