// Path arithmetic on text.
#include "plugins/path/path_arithmetic.hpp"

#include <filesystem>
#include <system_error>

namespace corvane::plugins::path {

namespace {

    // Only "/" counts as a root or separator when splitting paths; a backslash is an ordinary
    // character there.
    bool has_root(std::string_view path) { return !path.empty() && path.front() == '/'; }

    // A relative path that starts with "." keeps it as its first component.
    bool has_leading_cur_dir(std::string_view path)
    {
        // "." and "./a" qualify. ".a" and "../a" do not, because after the dot there must be "/"
        // or the end of the text.
        return !has_root(path) && !path.empty() && path.front() == '.' && (path.size() == 1 || path[1] == '/');
    }

    // Where the components after the root or the leading "." begin.
    std::size_t body_start(std::string_view path) { return has_root(path) || has_leading_cur_dir(path) ? 1 : 0; }

    // Empty pieces, from "//" or a trailing "/", and "." pieces are skipped; ".." still counts as
    // a component.
    bool is_component(std::string_view piece) { return !piece.empty() && piece != "."; }

    // The last piece of path[body, end) and the text it takes with its separator.
    std::pair<std::string_view, std::size_t> last_piece(std::string_view path, std::size_t body, std::size_t end)
    {
        // For example, path "/a/b" with body 1 and end 4 gives rest "a/b", piece "b" and size 2,
        // so the caller's end moves back to 2, just before that separator.
        auto const rest = path.substr(body, end - body);
        auto const separator = rest.rfind('/');
        if (separator == std::string_view::npos)
            return { rest, rest.size() };
        auto const piece = rest.substr(separator + 1);
        return { piece, piece.size() + 1 };
    }

    // The last real component of the body and the end of the text before it, if the body has one.
    std::optional<std::pair<std::string_view, std::size_t>> last_component(std::string_view path)
    {
        // Pieces are scanned from the end, skipping empty and "." ones. "/a/b/./" yields "b" with
        // end 2.
        auto const body = body_start(path);
        auto end = path.size();
        while (end > body) {
            auto const [piece, size] = last_piece(path, body, end);
            end -= size;
            if (is_component(piece))
                return std::pair { piece, end };
        }
        return std::nullopt;
    }

    void pop(std::string& path)
    {
        // A path with no parent, the root or the empty path, is left as it is. So ".." above "/"
        // stays "/", and ".." applied to an empty result leaves it empty.
        if (auto const up = parent(path))
            path.resize(up->size());
    }

    bool ends_with_separator(std::string_view text)
    {
        // Unlike splitting, this check also treats a backslash as a trailing separator.
        return !text.empty() && (text.back() == '/' || text.back() == '\\');
    }

}

std::vector<Component> components(std::string_view path)
{
    std::vector<Component> out;
    std::size_t position = 0;
    if (has_root(path)) {
        out.push_back({ Component::Kind::Root, path.substr(0, 1) });
        position = 1;
    } else if (has_leading_cur_dir(path)) {
        out.push_back({ Component::Kind::CurDir, path.substr(0, 1) });
        position = 1;
    }
    // The `<=` lets the text after the last separator be read. For "a/" this reads "a" and then
    // "", and the empty piece is dropped.
    while (position <= path.size()) {
        auto separator = path.find('/', position);
        if (separator == std::string_view::npos)
            separator = path.size();
        auto const piece = path.substr(position, separator - position);
        // ".." gets its own kind, so callers can treat it as a step up rather than as a name.
        if (piece == "..")
            out.push_back({ Component::Kind::ParentDir, piece });
        else if (is_component(piece))
            out.push_back({ Component::Kind::Normal, piece });
        position = separator + 1;
    }
    return out;
}

std::optional<std::string_view> parent(std::string_view path)
{
    auto const last = last_component(path);
    if (!last) {
        // Only the root, a leading "." or nothing at all is left: the root and the empty path
        // have no parent, "." has the empty one.
        if (has_leading_cur_dir(path))
            return path.substr(0, 0);
        return std::nullopt;
    }
    auto const body = body_start(path);
    // Starting just before the last component, empty and "." pieces are trimmed off too. So
    // "/a//b" gives "/a", not "/a/", and "/a" gives "/".
    auto end = last->second;
    while (end > body) {
        auto const [piece, size] = last_piece(path, body, end);
        if (is_component(piece))
            break;
        end -= size;
    }
    return path.substr(0, end);
}

std::optional<std::string_view> file_name(std::string_view path)
{
    auto const last = last_component(path);
    // A ".." at the end has no file name: "a/.." gives none.
    if (!last || last->first == "..")
        return std::nullopt;
    return last->first;
}

std::optional<std::string_view> extension(std::string_view name)
{
    if (name == "..")
        return std::nullopt;
    auto const dot = name.rfind('.');
    // A dot only at the start marks a hidden name, so ".bashrc" has no extension. "a.tar.gz" gives
    // "gz", and "a." gives an empty extension.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

void push(std::string& path, std::string_view part)
{
    // An absolute part replaces the whole path. Otherwise exactly one "/" goes between the two, so
    // push("a/", "b") gives "a/b".
    bool const need_separator = !path.empty() && path.back() != '/';
    if (has_root(part))
        path.clear();
    else if (need_separator)
        path += '/';
    path += part;
}

std::string normalize_lexically(std::string_view path)
{
    std::string out;
    for (auto const& component : components(path)) {
        switch (component.kind) {
        case Component::Kind::Root:
            // A root throws away everything built so far.
            out = "/";
            break;
        case Component::Kind::CurDir:
            break;
        case Component::Kind::ParentDir:
            pop(out);
            break;
        case Component::Kind::Normal:
            // Appended as text: a name is never read as an absolute path here.
            if (!out.empty() && !ends_with_separator(out))
                out += '/';
            out += component.text;
            break;
        }
    }
    return out;
}

std::string normalize(std::string_view path)
{
    auto out = normalize_lexically(path);
    // "." and ".." both normalize to empty text, so they are returned exactly as given.
    if (out.empty() && (path == "." || path == ".."))
        return std::string(path);
    // A trailing separator says "directory" and is kept, but never doubled ("/" stays "/") and
    // never turns an empty relative result into the root ("./" does not become "/").
    if (ends_with_separator(path) && !out.empty() && !ends_with_separator(out))
        out += '/';
    return out;
}

std::string join(const std::vector<std::string>& paths)
{
    std::string joined;
    for (auto const& element : paths) {
        // Elements are only concatenated, so a later absolute element does not restart the path:
        // "a" and "/b" join to "a/b". An empty element adds nothing, and an empty result becomes
        // ".".
        joined += element;
        if (!element.empty() && !ends_with_separator(element))
            joined += '/';
    }
    auto out = normalize_lexically(joined);
    return out.empty() ? "." : out;
}

Result<std::string> resolve(const std::vector<std::string>& paths)
{
    std::error_code error;
    auto const current = std::filesystem::current_path(error);
    if (error)
        return fail(Error::current_dir(error.message()));
    // Starting from the current directory makes relative input absolute. Because push is used, an
    // absolute element restarts from itself.
    std::string combined = current.native();
    for (auto const& element : paths)
        push(combined, element);
    std::string out;
    for (auto const& component : components(combined)) {
        switch (component.kind) {
        case Component::Kind::Root:
            out = "/";
            break;
        case Component::Kind::CurDir:
            break;
        case Component::Kind::ParentDir:
            pop(out);
            break;
        case Component::Kind::Normal:
            push(out, component.text);
            break;
        }
    }
    return out;
}

std::string resource_relative(std::string_view path)
{
    std::string out;
    for (auto const& component : components(path)) {
        switch (component.kind) {
        case Component::Kind::Root:
            // The root and ".." become the literal names "_root_" and "_up_", so "/a/../b" becomes
            // "_root_/a/_up_/b" and never reaches outside the folder it is joined to.
            push(out, "_root_");
            break;
        case Component::Kind::CurDir:
            break;
        case Component::Kind::ParentDir:
            push(out, "_up_");
            break;
        case Component::Kind::Normal:
            push(out, component.text);
            break;
        }
    }
    return out;
}

}
