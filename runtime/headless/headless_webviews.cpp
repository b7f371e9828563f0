// The headless backend's web views once created: the WebviewHost facet, over the records.
#include "runtime/headless/headless_platform.hpp"

#include "runtime/runtime_error.hpp"

#include <utility>

namespace corvane::runtime::headless {

namespace {

    // A load of the web view's current URL, done at once: the new document replaces the old one.
    void report_page_load(const WebviewRecord& record)
    {
        // Copies: a handler may close the web view, and the record with it.
        auto const handler = record.attributes.page_load_handler;
        // With no page-load handler nothing is reported, though load_url() and reload() have
        // already updated the record by then.
        if (!handler)
            return;
        auto const url = record.url;
        // All three stages are reported synchronously and in this order, before load_url() or
        // reload() returns, unlike native events, which are queued for the loop.
        handler(PageLoadEvent::Started, url);
        handler(PageLoadEvent::Committed, url);
        handler(PageLoadEvent::Finished, url);
    }

}

// A script for an unknown web view is dropped without an error; nothing is run, and the text is
// only kept for tests to read.
void HeadlessPlatform::evaluate_script(WebviewId id, std::string script)
{
    if (auto* record = find_webview(id))
        record->evaluated_scripts.push_back(std::move(script));
}

Result<std::string> HeadlessPlatform::url(WebviewId id) const
{
    auto const* record = webview(id);
    // A missing web view yields failed_to_receive_message here, while the bounds calls below use
    // failed_to_send_message.
    if (!record)
        return fail(RuntimeError::failed_to_receive_message());
    return record->url;
}

void HeadlessPlatform::load_url(WebviewId id, const std::string& url)
{
    auto* record = find_webview(id);
    if (!record)
        return;
    // The URL is stored before the report, so the handler is told the new URL.
    record->url = url;
    report_page_load(*record);
}

void HeadlessPlatform::reload(WebviewId id)
{
    auto* record = find_webview(id);
    if (!record)
        return;
    // A reload keeps the URL and reports the same three stages for it; tests read the count.
    ++record->reloads;
    report_page_load(*record);
}

Result<LogicalRect> HeadlessPlatform::webview_bounds(WebviewId id) const
{
    auto const* record = webview(id);
    if (!record)
        return fail(RuntimeError::failed_to_send_message());
    return record->bounds;
}

Result<void> HeadlessPlatform::set_webview_bounds(WebviewId id, LogicalRect bounds)
{
    auto* record = find_webview(id);
    if (!record)
        return fail(RuntimeError::failed_to_send_message());
    record->bounds = bounds;
    // From now on the web view no longer follows the window's content area, and nothing in this
    // file turns that back on.
    record->fills_window = false;
    return {};
}

void HeadlessPlatform::set_webview_visible(WebviewId id, bool visible)
{
    if (auto* record = find_webview(id))
        record->visible = visible;
}

void HeadlessPlatform::focus_webview(WebviewId id)
{
    // Focus is only ever set here, never cleared, and no focus event is queued.
    if (auto* record = find_webview(id))
        record->focused = true;
}

void HeadlessPlatform::set_webview_zoom(WebviewId id, double factor)
{
    // The factor is stored as given, with no range check.
    if (auto* record = find_webview(id))
        record->zoom = factor;
}

void HeadlessPlatform::set_webview_background_color(WebviewId id, std::optional<Color> color)
{
    if (auto* record = find_webview(id))
        record->background_color = color;
}

}
