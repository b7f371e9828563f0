/*
 * Lets a command family answer calls by name. The constructor indexes a static table of command
 * rows, and initialize() records the application handle. handle_command() looks first at commands
 * added at run time, then at the table. A plain row answers inline; a pool row's handler produces
 * work that runs on the shared task pool, where any exception it throws still answers the call.
 */
#include "core/command_plugin.hpp"

#include "support/task_pool.hpp"

namespace corvane {

// Rows without a handler are left out, and a later row replaces an earlier one of the same name.
// The stored pointers point into the caller's table.
CommandPlugin::CommandPlugin(std::string name, std::span<const CommandSpec> commands)
    : m_name(std::move(name))
{
    for (auto const& command : commands) {
        if (command.handled())
            m_table.insert_or_assign(command.name, &command);
    }
}

Result<void> CommandPlugin::initialize(const AppHandle& app, const Json& config)
{
    m_app = app;
    if (m_set_up)
        return {};
    // The flag is set before setup() runs, so a setup that fails is never attempted again.
    m_set_up = true;
    return setup(app, config);
}

// Added commands are checked before table rows, so they override them. Returning false tells the
// caller this family has no such command.
bool CommandPlugin::handle_command(ipc::Invoke& invoke)
{
    if (auto const added = m_commands.find(invoke.message.command); added != m_commands.end()) {
        added->second(invoke);
        return true;
    }
    auto const found = m_table.find(invoke.message.command);
    if (found == m_table.end())
        return false;
    auto const& command = *found->second;
    if (command.road == Road::Plain) {
        command.plain(*this, invoke);
        return true;
    }
    auto work = command.pool(*this, invoke);
    // A handler failure answers the call immediately, and nothing is queued on the pool.
    if (!work) {
        invoke.resolver.invoke_error(work.error());
        return true;
    }
    spawn_for_call(invoke.resolver, [resolver = invoke.resolver, work = std::move(*work)] { work(resolver); });
    return true;
}

void CommandPlugin::add_command(std::string name, Command command)
{
    m_commands.insert_or_assign(std::move(name), std::move(command));
}

PoolWork answer_with(std::function<Result<Json>()> work)
{
    return [work = std::move(work)](const ipc::InvokeResolver& resolver) { resolver.respond(work()); };
}

void spawn_command(const ipc::Invoke& invoke, std::function<Result<Json>()> work)
{
    spawn_for_call(invoke.resolver, [resolver = invoke.resolver, work = std::move(work)] { resolver.respond(work()); });
}

void spawn_for_call(const ipc::InvokeResolver& resolver, std::function<void()> task)
{
    // The resolver is captured by copy, so the error path can still answer the call after this
    // function has returned.
    support::TaskPool::the().spawn([resolver, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // A call answered before the throw keeps its answer: the resolver takes one.
            resolver.invoke_error(Error::runtime(command_threw));
        }
    });
}

}
