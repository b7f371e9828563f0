// NotificationApp: the real application (compiled-in context and grants) on the headless
// backend, with the notification plugin as its only plugin. Notifications go to the headless
// backend, which records them, or to the notifications facet a test chooses.
// Calls come from the main page the way the page's bridge sends them; the commands of this
// family answer from task-pool threads, so call() turns the loop until the answer arrives. A
// test that waits for something else (a D-Bus reply in the process's default GLib context)
// passes its own step to turn. Main thread only: the test's thread is the application's.
#pragma once

#include "context/generated_context.hpp"
#include "core/app.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "plugins/core_families.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "runtime/forwarding_platform.hpp"
#include "runtime/headless/headless_platform.hpp"
#include "tests/harness/start_app.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qdx::notification::test {

using corvane::Json;

struct CallAnswer {
    bool answered { false };
    bool ok { false };
    // The success body, or the failure value, as compact JSON text.
    std::string body;
};

// A platform that hands everything to another one but its notifications.
class WithNotifications final : public corvane::runtime::ForwardingPlatform {
public:
    WithNotifications(corvane::runtime::Platform& inner, corvane::runtime::Notifications& notifications)
        : ForwardingPlatform(inner)
        , m_notifications(notifications)
    {
    }

    corvane::runtime::Notifications& notifications() override { return m_notifications; }

private:
    corvane::runtime::Notifications& m_notifications;
};

class NotificationApp {
public:
    // Notifications are recorded by the headless backend: shown() lists them.
    NotificationApp() { build(platform); }
    // Notifications go to `notifications` instead.
    explicit NotificationApp(std::unique_ptr<corvane::runtime::Notifications> notifications)
        : m_notifications(std::move(notifications))
        , m_with_notifications(std::in_place, platform, *m_notifications)
    {
        build(*m_with_notifications);
    }

    corvane::AppHandle handle() const { return m_app->handle(); }

    // What the headless backend was asked to show, in order.
    std::vector<PlatformNotification> shown() const
    {
        std::vector<PlatformNotification> notifications;
        for (auto const& record : platform.shown_notifications())
            notifications.push_back(record.notification);
        return notifications;
    }

    // One call from the main page; waits for its answer up to the deadline, turning the loop
    // (and `step`, when given) meanwhile.
    CallAnswer call(std::string cmd, Json args = Json::object(), std::function<void()> step = {},
        std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        auto slot = std::make_shared<Slot>();
        auto webview = m_app ? m_app->handle().manager().webview("main") : std::nullopt;
        if (!webview) {
            ADD_FAILURE() << "the main web view was not created";
            return {};
        }
        corvane::ipc::InvokeRequest request;
        request.cmd = std::move(cmd);
        request.callback = 1;
        request.error = 2;
        request.url = *corvane::url::Url::parse(qdx::gateway_url());
        request.body = corvane::ipc::InvokeBody(std::move(args));
        request.invoke_key = m_app->handle().manager().invoke_key();
        webview->on_message(std::move(request), [slot](corvane::ipc::InvokeResponse response) {
            CallAnswer answer { .answered = true, .ok = response.is_ok(), .body = {} };
            if (auto const* body = response.body())
                answer.body = body->json_text() ? *body->json_text() : "(raw bytes)";
            else
                answer.body = response.error()->dump();
            {
                std::lock_guard const lock(slot->mutex);
                slot->answer = std::move(answer);
            }
            slot->arrived.notify_all();
        });
        auto const end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            platform.pump_until_idle();
            if (step)
                step();
            std::unique_lock lock(slot->mutex);
            if (slot->arrived.wait_for(lock, std::chrono::milliseconds(5), [&] { return slot->answer.answered; }))
                break;
        }
        platform.pump_until_idle();
        std::lock_guard const lock(slot->mutex);
        return slot->answer;
    }

    corvane::runtime::headless::HeadlessPlatform platform;

private:
    struct Slot {
        std::mutex mutex;
        std::condition_variable arrived;
        CallAnswer answer;
    };

    void build(corvane::runtime::Platform& on)
    {
        auto builder = corvane::plugins::core_builder();
        if (!builder) {
            ADD_FAILURE() << builder.error().text();
            return;
        }
        builder->plugin(std::make_unique<NotificationPlugin>());
        corvane::test::start_app(std::move(*builder).build(qdx::make_context(), on), m_app, platform);
    }

    std::unique_ptr<corvane::runtime::Notifications> m_notifications;
    std::optional<WithNotifications> m_with_notifications;
    std::optional<corvane::App> m_app;
};

}
