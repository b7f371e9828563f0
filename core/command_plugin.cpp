#include "core/command_plugin.hpp"

#include "support/task_pool.hpp"

namespace corvane {

CommandPlugin::CommandPlugin(std::string name)
    : m_name(std::move(name))
{
}

Result<void> CommandPlugin::initialize(const AppHandle& app, const Json& config)
{
    m_app = app;
    if (m_set_up)
        return {};
    m_set_up = true;
    return setup(app, config);
}

bool CommandPlugin::handle_command(ipc::Invoke& invoke)
{
    auto const found = m_commands.find(invoke.message.command);
    if (found == m_commands.end())
        return false;
    found->second(invoke);
    return true;
}

void CommandPlugin::add_command(std::string name, Command command) { m_commands.insert_or_assign(std::move(name), std::move(command)); }

void spawn_command(const ipc::Invoke& invoke, std::function<Result<Json>()> work)
{
    spawn_for_call(invoke.resolver, [resolver = invoke.resolver, work = std::move(work)] { resolver.respond(work()); });
}

void spawn_for_call(const ipc::InvokeResolver& resolver, std::function<void()> task)
{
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
