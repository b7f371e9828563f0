// PluginApp: the real application, with the compiled-in context and grants, on the headless
// backend, with the main window open. A test calls commands the way the main page does (through
// Webview::on_message, with the right invoke key and the page's URL) and reads the answers and
// the scripts evaluated in the page. Unlike the HeadlessApp harness, it registers the app and
// channel plugins itself, so these tests do not depend on what the builder registers; the
// harness tests check the wire on both roads. Main thread only.
#pragma once

#include "context/generated_context.hpp"
#include "core/app_manager.hpp"
#include "core/builder.hpp"
#include "plugins/app/app_plugin.hpp"
#include "plugins/channel/channel_plugin.hpp"
#include "plugins/core_families.hpp"
#include "runtime/headless/headless_platform.hpp"
#include "tests/harness/start_app.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::plugin_test {

struct DirectAnswer {
    bool ok { false };
    // The success body's JSON text, or the failure value as compact JSON.
    std::string body;
    std::optional<support::Bytes> raw;
    bool answered { false };
};

class PluginApp {
public:
    PluginApp()
    {
        auto builder = plugins::core_builder();
        if (!builder) {
            ADD_FAILURE() << builder.error().text();
            return;
        }
        builder->plugin(std::make_unique<plugins::AppPlugin>()).plugin(std::make_unique<ipc::ChannelPlugin>());
        test::start_app(std::move(*builder).build(qdx::make_context(), platform), m_app, platform);
    }

    AppHandle handle() const { return m_app->handle(); }

    Webview main_webview() const
    {
        auto webview = m_app->handle().manager().webview("main");
        if (!webview)
            throw std::runtime_error("the main web view was not created");
        return *webview;
    }

    // A call from a page of `page_url` in the main web view, answered before this returns
    // (plain commands answer on the calling thread).
    DirectAnswer invoke(std::string cmd, Json args = Json::object(), support::HeaderMap headers = {},
        std::string_view page_url = qdx::gateway_url())
    {
        ipc::InvokeRequest request;
        request.cmd = std::move(cmd);
        request.callback = 1;
        request.error = 2;
        request.url = *url::Url::parse(page_url);
        request.body = ipc::InvokeBody(std::move(args));
        request.headers = std::move(headers);
        request.invoke_key = m_app->handle().manager().invoke_key();
        auto answer = std::make_shared<DirectAnswer>();
        main_webview().on_message(std::move(request), [answer](ipc::InvokeResponse response) {
            answer->answered = true;
            answer->ok = response.is_ok();
            if (auto const* body = response.body()) {
                if (auto const* json = body->json_text())
                    answer->body = *json;
                else
                    answer->raw = *body->raw_bytes();
            } else {
                answer->body = response.error()->dump();
            }
        });
        platform.pump_until_idle();
        return *answer;
    }

    // Every script evaluated in the main page so far, oldest first.
    std::vector<std::string> evaluated_scripts()
    {
        platform.pump_until_idle();
        auto const* record = platform.webview(main_webview().dispatcher().id());
        return record ? record->evaluated_scripts : std::vector<std::string> {};
    }

    runtime::headless::HeadlessPlatform platform;

private:
    std::optional<App> m_app;
};

}
