// CommandPlugin: the base of every command family. It keeps the plugin's name, its optional
// page script, the application handle it was initialized with, and a table from command name to
// handler. A handler reads its arguments with ipc::CommandArg (the first failure answers the
// call), then answers inline (a plain command, on the main thread) or hands the work to the
// task pool with spawn_command (an async command).
#pragma once

#include "core/app_handle.hpp"
#include "core/plugin.hpp"
#include "ipc/command_arg.hpp"
#include "ipc/invoke.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CommandPlugin : public Plugin {
public:
    using Command = std::function<void(ipc::Invoke&)>;

    explicit CommandPlugin(std::string name);

    std::string_view name() const override { return m_name; }
    // Stores the handle every time; runs setup() the first time only.
    Result<void> initialize(const AppHandle& app, const Json& config) override;
    std::optional<std::string> initialization_script() const override { return m_script; }
    bool handle_command(ipc::Invoke& invoke) override;

protected:
    // The plugin's one-time setup, with its configuration entry (null when it has none).
    virtual Result<void> setup(const AppHandle& app, const Json& config)
    {
        (void)app;
        (void)config;
        return {};
    }

    void add_command(std::string name, Command command);
    void set_script(std::string script) { m_script = std::move(script); }
    // The handle of the last initialization. Commands only run after it.
    const AppHandle& app() const { return *m_app; }

private:
    std::string m_name;
    std::optional<std::string> m_script;
    std::optional<AppHandle> m_app;
    bool m_set_up { false };
    std::map<std::string, Command, std::less<>> m_commands;
};

// The arguments of the call, for its command name.
inline ipc::CommandArg arguments(const ipc::Invoke& invoke) { return ipc::CommandArg(invoke.message.command, invoke.message.payload); }

// Runs `work` on the shared task pool and answers the call with its result; returns at once.
void spawn_command(const ipc::Invoke& invoke, std::function<Result<Json>()> work);

// The cause in the error that answers a call whose work on the task pool threw.
constexpr std::string_view command_threw = "the command failed unexpectedly";

// Runs `task` on the shared task pool for a call that `task` answers. An exception it lets out
// answers the call with Error::runtime(command_threw): a call left unanswered looks to the page
// like a road that refused it, and the page would send it again by the other road.
void spawn_for_call(const ipc::InvokeResolver& resolver, std::function<void()> task);

}
