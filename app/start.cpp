/*
 * Assembles and builds the application. make_builder starts from the core builder, adds the
 * notification and deep-link plugins, and adds a setup hook that prints each deep link. build_app
 * pairs that builder with a context made on a thread of its own. That thread is created with an 8
 * MiB stack and joined before its result is moved out, so the caller blocks until the context
 * exists. The order in build_app is builder, then context, then the build on the calling thread.
 */
#include "app/start.hpp"

#include "base/panic.hpp"
#include "context/generated_context.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "event/listeners.hpp"
#include "plugins/core_families.hpp"
#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/notification/notification_plugin.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>

namespace qdx {

namespace {

    // The panic text below names this size too, so change both together.
    constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

    // Empty until the thread has run make_context; the join makes that write visible before it is
    // read.
    struct ContextThread {
        std::optional<corvane::Context> context;
    };

    void* build_context(void* data)
    {
        // The epilogue is set only around make_context, so only a panic during context creation
        // carries this message.
        corvane::set_panic_epilogue("the generated Corvane `Context` panicked during creation");
        static_cast<ContextThread*>(data)->context = make_context();
        corvane::set_panic_epilogue({});
        return nullptr;
    }

}

corvane::Context make_context_on_thread()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    ContextThread result;
    pthread_t thread;
    // pthread_create returns its error number instead of setting errno, which is why strerror is
    // given `created`.
    int const created = pthread_create(&thread, &attributes, build_context, &result);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        corvane::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    // Thread names are limited to 15 bytes on Linux.
    pthread_setname_np(thread, "corvane context");
    pthread_join(thread, nullptr);
    // The join is what orders the thread's write to result.context before this move.
    return std::move(*result.context);
}

// Example: a payload of abc gives the line "Deep link received: abc" followed by a newline.
std::string deep_link_line(std::string_view payload) { return "Deep link received: " + std::string(payload) + "\n"; }

corvane::Builder make_builder()
{
    auto builder = corvane::plugins::core_builder();
    if (!builder)
        corvane::panic(builder.error().text());
    builder->plugin(std::make_unique<notification::NotificationPlugin>());
    builder->plugin(std::make_unique<corvane::plugins::DeepLinkPlugin>());
    builder->setup([](corvane::App& app) -> corvane::Result<void> {
        // Every deep link becomes one line on standard output, flushed at once so that a
        // program reading our output sees it immediately.
        app.handle().manager().listeners().listen("deep-link://new-url", corvane::event::EventTarget::app(),
            [](const corvane::event::Event& event) {
                // Line holds the text, a space-free prefix and the trailing newline; fwrite writes
                // it as bytes, so a payload with a NUL is not cut short as it would be by fputs.
                auto const line = deep_link_line(event.data);
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fflush(stdout);
            });
        return {};
    });
    // Moves the builder out of its Result after the panic check above has ruled out an error.
    return std::move(*builder);
}

corvane::Result<corvane::App> build_app(corvane::runtime::Platform& platform)
{
    auto builder = make_builder();
    auto context = make_context_on_thread();
    return std::move(builder).build(std::move(context), platform);
}

}
