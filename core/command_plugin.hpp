// CommandPlugin: the base of every command family. A family declares its commands in one table
// of CommandSpec rows: the name a page calls, the handler, the road the command runs on and
// whether the family's default permission set grants it. The same table registers the handlers
// here and builds the family's permission manifest (context/manifests.cpp), so a command is
// named once. The plugin also keeps its name, its optional page script and the application
// handle it was initialized with.
//
// A handler reads its arguments with ipc::CommandArg (the first failure answers the call). A
// plain handler answers inline, on the main thread. A pool handler reads the arguments on the
// main thread and hands back the work, which runs on the shared task pool and answers there.
#pragma once

#include "core/app_handle.hpp"
#include "core/plugin.hpp"
#include "ipc/command_arg.hpp"
#include "ipc/invoke.hpp"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

class CommandPlugin;

// Where a command runs.
enum class Road {
    // Inline on the main thread: the handler answers the call.
    Plain,
    // The handler reads the arguments on the main thread; its work runs on the task pool.
    Pool,
};

// Whether the family's default permission set allows the command ("allow-<name>").
enum class Grant {
    Default,
    // Only a grant that names the command allows it.
    Explicit,
};

// The work of a pool command, run on a task-pool worker; it answers the call.
using PoolWork = std::function<void(const ipc::InvokeResolver&)>;

using PlainHandler = void (*)(CommandPlugin& family, ipc::Invoke& invoke);
// A failure answers the call at once; nothing goes to the pool.
using PoolHandler = Result<PoolWork> (*)(CommandPlugin& family, ipc::Invoke& invoke);

// One row of a family's command table.
struct CommandSpec {
    std::string_view name;
    Road road;
    PlainHandler plain;
    PoolHandler pool;
    Grant grant;

    // A command the permission manifest names that has no handler in this program: the
    // dispatcher answers it as an unknown command, whatever the grants say.
    bool handled() const { return plain != nullptr || pool != nullptr; }
};

constexpr CommandSpec plain_command(std::string_view name, PlainHandler handler, Grant grant)
{
    return { name, Road::Plain, handler, nullptr, grant };
}

constexpr CommandSpec pool_command(std::string_view name, PoolHandler handler, Grant grant)
{
    return { name, Road::Pool, nullptr, handler, grant };
}

constexpr CommandSpec unhandled_command(std::string_view name, Grant grant)
{
    return { name, Road::Plain, nullptr, nullptr, grant };
}

namespace detail {

    template <typename Member> struct FamilyOf;
    template <typename Family, typename Answer> struct FamilyOf<Answer (Family::*)(ipc::Invoke&)> {
        using Type = Family;
    };

}

// A handler that is a member function of the family: `member<&NotificationPlugin::notify>`.
template <auto Member> auto member(CommandPlugin& family, ipc::Invoke& invoke)
{
    using Family = typename detail::FamilyOf<decltype(Member)>::Type;
    return (static_cast<Family&>(family).*Member)(invoke);
}

class CommandPlugin : public Plugin {
public:
    using Command = std::function<void(ipc::Invoke&)>;

    // `commands` outlives the plugin (a family's table is static).
    CommandPlugin(std::string name, std::span<const CommandSpec> commands);
    // A family with no table, whose commands are all added (test and benchmark fixtures).
    explicit CommandPlugin(std::string name)
        : CommandPlugin(std::move(name), {})
    {
    }

    std::string_view name() const override { return m_name; }
    // Stores the handle every time; runs setup() the first time only.
    Result<void> initialize(const AppHandle& app, const Json& config) override;
    std::optional<std::string> initialization_script() const override { return m_script; }
    bool handle_command(ipc::Invoke& invoke) override;

    // The handle of the last initialization. Commands only run after it.
    const AppHandle& app() const { return *m_app; }

protected:
    // The plugin's one-time setup, with its configuration entry (null when it has none).
    virtual Result<void> setup(const AppHandle& app, const Json& config)
    {
        (void)app;
        (void)config;
        return {};
    }

    // A command outside the table, for families made on the spot (test and benchmark
    // fixtures); it runs inline and answers the call itself. It replaces a table row of the
    // same name.
    void add_command(std::string name, Command command);
    void set_script(std::string script) { m_script = std::move(script); }

private:
    std::string m_name;
    std::optional<std::string> m_script;
    std::optional<AppHandle> m_app;
    bool m_set_up { false };
    std::map<std::string_view, const CommandSpec*, std::less<>> m_table;
    std::map<std::string, Command, std::less<>> m_commands;
};

// The arguments of the call, for its command name.
inline ipc::CommandArg arguments(const ipc::Invoke& invoke)
{
    return ipc::CommandArg(invoke.message.command, invoke.message.payload);
}

// Pool work whose result answers the call as JSON.
PoolWork answer_with(std::function<Result<Json>()> work);

// Runs `work` on the shared task pool and answers the call with its result; returns at once.
void spawn_command(const ipc::Invoke& invoke, std::function<Result<Json>()> work);

// The cause in the error that answers a call whose work on the task pool threw.
constexpr std::string_view command_threw = "the command failed unexpectedly";

// Runs `task` on the shared task pool for a call that `task` answers. An exception it lets out
// answers the call with Error::runtime(command_threw): a call left unanswered looks to the page
// like a road that refused it, and the page would send it again by the other road.
void spawn_for_call(const ipc::InvokeResolver& resolver, std::function<void()> task);

}
