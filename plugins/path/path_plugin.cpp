// The path command family.
#include "plugins/path/path_plugin.hpp"

#include "core/app_manager.hpp"
#include "ipc/bridge_scripts.hpp"
#include "plugins/path/base_directory.hpp"
#include "plugins/path/path_arithmetic.hpp"
#include "support/percent.hpp"

namespace corvane::plugins {

namespace {

    // Paths from the environment or the current directory may hold bytes that are not UTF-8;
    // the page gets them with the replacement character instead.
    Json path_text(std::string_view path) { return Json(support::utf8_lossy(path)); }

    // Reads the one `path` argument and answers with what `run` makes of it.
    template <typename Run> void with_path(ipc::Invoke& invoke, Run run)
    {
        auto const path = arguments(invoke).required<std::string>("path");
        if (!path)
            return invoke.resolver.invoke_error(path.error());
        invoke.resolver.respond(run(*path));
    }

    // Same contract as with_path, but for the `paths` array: a missing or mistyped argument is
    // answered as an argument error and `run` is never called.
    template <typename Run> void with_paths(ipc::Invoke& invoke, Run run)
    {
        auto const paths = arguments(invoke).required<std::vector<std::string>>("paths");
        if (!paths)
            return invoke.resolver.invoke_error(paths.error());
        invoke.resolver.respond(run(*paths));
    }

    // Errors are answered in the order the steps run: `directory`, then `path`, then the directory
    // lookup itself. The application identifier is passed on to base_directory. Without `path` the
    // answer is the base directory alone.
    Result<Json> resolve_directory(const ipc::Invoke& invoke, const std::string& identifier)
    {
        auto const args = arguments(invoke);
        auto const directory = args.required_with<path::BaseDirectory>("directory", path::read_base_directory);
        if (!directory)
            return fail(directory.error());
        auto const relative = args.optional<std::string>("path");
        if (!relative)
            return fail(relative.error());
        auto base = path::base_directory(*directory, identifier);
        if (!base)
            return fail(base.error());
        // For any directory other than Resource, push replaces the base when `path` is absolute.
        // For Resource, resource_relative turns "/etc" into "_root_/etc" and "../x" into "_up_/x"
        // before pushing, so the result stays under the base.
        if (*relative) {
            // Inside the resources only: ".." and a root cannot climb out of the directory.
            auto const appended
                = *directory == path::BaseDirectory::Resource ? path::resource_relative(**relative) : **relative;
            path::push(*base, appended);
        }
        return path_text(*base);
    }

    void path_resolve_directory(CommandPlugin& family, ipc::Invoke& invoke)
    {
        invoke.resolver.respond(resolve_directory(invoke, family.app().manager().config().identifier));
    }

    void path_resolve(CommandPlugin&, ipc::Invoke& invoke)
    {
        // resolve reads the current directory. If that read fails, the failure is the answer and
        // no path is returned.
        with_paths(invoke, [](const std::vector<std::string>& paths) -> Result<Json> {
            auto resolved = path::resolve(paths);
            if (!resolved)
                return fail(resolved.error());
            return path_text(*resolved);
        });
    }

    void path_normalize(CommandPlugin&, ipc::Invoke& invoke)
    {
        with_path(invoke, [](const std::string& path) -> Result<Json> { return path_text(path::normalize(path)); });
    }

    void path_join(CommandPlugin&, ipc::Invoke& invoke)
    {
        with_paths(
            invoke, [](const std::vector<std::string>& paths) -> Result<Json> { return path_text(path::join(paths)); });
    }

    void path_dirname(CommandPlugin&, ipc::Invoke& invoke)
    {
        with_path(invoke, [](const std::string& path) -> Result<Json> {
            // parent has no value for the root alone or the empty path. So "/" and "" answer
            // no_parent, while "a/b" answers "a".
            auto const parent = path::parent(path);
            if (!parent)
                return fail(Error::no_parent());
            return path_text(*parent);
        });
    }

    void path_extname(CommandPlugin&, ipc::Invoke& invoke)
    {
        with_path(invoke, [](const std::string& path) -> Result<Json> {
            // A last component that is the root, "." or ".." gives the same no_extension error as
            // a name without a dot. Examples: "dir/archive.tar.gz" gives "gz"; ".bashrc" gives an
            // error.
            auto const name = path::file_name(path);
            if (!name)
                return fail(Error::no_extension());
            auto const extension = path::extension(*name);
            if (!extension)
                return fail(Error::no_extension());
            return path_text(*extension);
        });
    }

    // Reads its arguments itself rather than through with_path, because it takes a second,
    // optional `ext`.
    void path_basename(CommandPlugin&, ipc::Invoke& invoke)
    {
        auto const args = arguments(invoke);
        auto const path = args.required<std::string>("path");
        if (!path)
            return invoke.resolver.invoke_error(path.error());
        auto const ext = args.optional<std::string>("ext");
        if (!ext)
            return invoke.resolver.invoke_error(ext.error());
        auto name = path::file_name(*path);
        if (!name)
            return invoke.resolver.invoke_error(Error::no_basename());
        // The suffix is removed only when the name ends with it. "report.txt" with ext ".txt"
        // gives "report". An ext equal to the whole name gives "". An ext that does not match
        // leaves the name as it is.
        if (*ext && name->ends_with(**ext))
            name->remove_suffix((*ext)->size());
        // A success value here, rather than a Result, so it is answered with resolve directly.
        invoke.resolver.resolve(path_text(*name));
    }

    void path_is_absolute(CommandPlugin&, ipc::Invoke& invoke)
    {
        // Looks only at the raw text, with no normalising. "//x" and "/" are true; "", "./x" and
        // "x/.." are false.
        with_path(invoke, [](const std::string& path) -> Result<Json> { return Json(path.starts_with('/')); });
    }

    // Every path command is granted by default.
    constexpr CommandSpec path_commands[] = {
        plain_command("basename", path_basename, Grant::Default),
        plain_command("dirname", path_dirname, Grant::Default),
        plain_command("extname", path_extname, Grant::Default),
        plain_command("is_absolute", path_is_absolute, Grant::Default),
        plain_command("join", path_join, Grant::Default),
        plain_command("normalize", path_normalize, Grant::Default),
        plain_command("resolve", path_resolve, Grant::Default),
        plain_command("resolve_directory", path_resolve_directory, Grant::Default),
    };

}

// The constructor is private, so create is the only way to make the plugin. A page script that
// fails to render is returned as the error.
Result<std::unique_ptr<PathPlugin>> PathPlugin::create()
{
    auto script = ipc::path_plugin_script();
    if (!script)
        return fail(script.error());
    return std::unique_ptr<PathPlugin>(new PathPlugin(std::move(*script)));
}

PathPlugin::PathPlugin(std::string script)
    : CommandPlugin("path", path_commands)
{
    set_script(std::move(script));
}

// The same array the constructor hands to CommandPlugin, so the manifest and the dispatch table
// cannot differ.
std::span<const CommandSpec> PathPlugin::commands() { return path_commands; }

}
