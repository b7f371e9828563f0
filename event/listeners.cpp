/*
 * Keeps the event registry: native handlers keyed by event name then id, and page listeners keyed
 * by web view label, event name and (target, id). Each native operation first takes HandlersLock.
 * When it cannot, because another thread is delivering or a callback on the delivering thread is
 * calling in, the operation is appended to the pending queue instead of waiting. emit_filter runs
 * the matching callbacks with the table held, releases it, then flush_pending replays the queue in
 * order through the same methods, which may queue again. Page listener methods use their own mutex
 * and never touch the handler table.
 */
#include "event/listeners.hpp"

namespace corvane::event {

class Listeners::HandlersLock {
public:
    explicit HandlersLock(Inner& inner)
        : m_inner(inner)
    {
        // A delivery further up this thread's stack owns the table: queue, do not deadlock.
        if (m_inner.handlers_owner.load() == std::this_thread::get_id())
            return;
        // A failed try_lock leaves m_locked false, so the caller queues its operation and returns
        // at once rather than blocking behind another thread's delivery.
        if (!m_inner.handlers_mutex.try_lock())
            return;
        m_inner.handlers_owner.store(std::this_thread::get_id());
        m_locked = true;
    }

    ~HandlersLock()
    {
        if (!m_locked)
            return;
        // The owner is cleared before unlocking. In the other order, another thread could lock and
        // record itself, and then have its id wiped here.
        m_inner.handlers_owner.store(std::thread::id {});
        m_inner.handlers_mutex.unlock();
    }

    HandlersLock(const HandlersLock&) = delete;
    HandlersLock& operator=(const HandlersLock&) = delete;

    explicit operator bool() const { return m_locked; }

private:
    Inner& m_inner;
    bool m_locked { false };
};

Listeners::Listeners()
    : m_inner(std::make_shared<Inner>())
{
}

// The counter starts at 0, so the first id handed out is 0; fetch_add keeps ids distinct across
// threads.
EventId Listeners::next_event_id() const { return m_inner->next_event_id->fetch_add(1); }

EventId Listeners::listen(std::string event, EventTarget target, Callback callback) const
{
    // The id is taken before storing, so the caller gets it even when the registration is only
    // queued and applied later.
    auto const id = next_event_id();
    listen_with_id(id, std::move(event), Handler { std::move(target), std::move(callback) });
    return id;
}

void Listeners::listen_with_id(EventId id, std::string event, Handler handler) const
{
    HandlersLock const lock(*m_inner);
    if (!lock) {
        queue({ Pending::Listen { id, std::move(event), std::move(handler) } });
        return;
    }
    auto& handlers = m_inner->handlers;
    auto entry = handlers.find(event);
    if (entry == handlers.end())
        entry = handlers.emplace(std::move(event), std::map<EventId, Handler> {}).first;
    entry->second.insert_or_assign(id, std::move(handler));
}

void Listeners::unlisten(EventId id) const
{
    HandlersLock const lock(*m_inner);
    if (!lock) {
        queue({ Pending::Unlisten { id } });
        return;
    }
    auto& handlers = m_inner->handlers;
    for (auto entry = handlers.begin(); entry != handlers.end();) {
        entry->second.erase(id);
        // Event names left with no handlers are removed, so emit_filter's find answers end for
        // them.
        entry = entry->second.empty() ? handlers.erase(entry) : std::next(entry);
    }
}

Result<void> Listeners::emit_filter(const EmitArgs& args, const EventFilter& filter) const
{
    bool delivered = false;
    {
        HandlersLock const lock(*m_inner);
        if (!lock) {
            queue({ Pending::Emit { args } });
            return {};
        }
        auto const entry = m_inner->handlers.find(args.event);
        if (entry == m_inner->handlers.end())
            return {};
        if (!filter)
            delivered = !entry->second.empty();
        for (auto const& [id, handler] : entry->second) {
            if (filter && handler.target.kind != EventTargetKind::Any && !filter(handler.target))
                continue;
            delivered = true;
            handler.callback(Event { id, args.payload });
        }
    }
    // The flush runs only after at least one callback ran, and only once the table lock is
    // released so the replayed operations can take it. When no callback ran, whatever is queued
    // waits for a later emit.
    if (!delivered)
        return {};
    return flush_pending();
}

Result<void> Listeners::flush_pending() const
{
    std::vector<Pending> pending;
    {
        std::lock_guard const lock(m_inner->pending_mutex);
        // Swapping takes the whole queue at once. Operations queued while it is replayed go into
        // the emptied member rather than this vector.
        pending.swap(m_inner->pending);
    }
    for (auto& entry : pending) {
        if (auto* unlisten_op = std::get_if<Pending::Unlisten>(&entry.operation)) {
            // Each replayed operation takes the handler lock again; if another thread is
            // delivering by then, it is queued once more.
            unlisten(unlisten_op->id);
        } else if (auto* listen_op = std::get_if<Pending::Listen>(&entry.operation)) {
            listen_with_id(listen_op->id, std::move(listen_op->event), std::move(listen_op->handler));
        } else if (auto* emit_op = std::get_if<Pending::Emit>(&entry.operation)) {
            if (auto emitted = emit_filter(emit_op->args); !emitted)
                return emitted;
        }
    }
    return {};
}

void Listeners::queue(Pending pending) const
{
    std::lock_guard const lock(m_inner->pending_mutex);
    m_inner->pending.push_back(std::move(pending));
}

bool Listeners::listen_js(
    std::string webview_label, std::string event, EventTarget target, EventId id, const PageCheck& current) const
{
    std::lock_guard const lock(m_inner->js_listeners_mutex);
    // When current answers false, for example after the page was replaced, nothing is recorded and
    // the table is left unchanged.
    if (current && !current())
        return false;
    auto& table = m_inner->js_listeners;
    auto webview = table.find(webview_label);
    if (webview == table.end())
        webview = table.emplace(std::move(webview_label), JsTable::mapped_type {}).first;
    auto entry = webview->second.find(event);
    if (entry == webview->second.end())
        entry = webview->second.emplace(std::move(event), std::set<JsHandler> {}).first;
    entry->second.insert(JsHandler { std::move(target), id });
    return true;
}

void Listeners::unlisten_js(std::string_view event, EventId id) const
{
    std::lock_guard const lock(m_inner->js_listeners_mutex);
    for (auto& [label, events] : m_inner->js_listeners) {
        auto const entry = events.find(event);
        if (entry == events.end())
            continue;
        std::erase_if(entry->second, [id](const JsHandler& handler) { return handler.id == id; });
        // Only the event entry is removed when it empties; the web view's entry stays until
        // drop_webview.
        if (entry->second.empty())
            events.erase(entry);
    }
}

bool Listeners::has_js_listener(std::string_view event, std::string_view window_label) const
{
    std::lock_guard const lock(m_inner->js_listeners_mutex);
    // Every web view is searched, not only the one labelled window_label, so a listener in any
    // page naming that window counts.
    for (auto const& [label, events] : m_inner->js_listeners) {
        auto const entry = events.find(event);
        if (entry == events.end())
            continue;
        for (auto const& handler : entry->second) {
            auto const kind = handler.target.kind;
            if ((kind == EventTargetKind::Window || kind == EventTargetKind::WebviewWindow)
                && handler.target.label == window_label)
                return true;
        }
    }
    return false;
}

void Listeners::drop_webview(std::string_view webview_label) const
{
    std::lock_guard const lock(m_inner->js_listeners_mutex);
    auto const webview = m_inner->js_listeners.find(webview_label);
    if (webview != m_inner->js_listeners.end())
        m_inner->js_listeners.erase(webview);
}

std::optional<std::vector<EventId>> Listeners::js_listener_ids(
    std::string_view webview_label, std::string_view event, const EventFilter& filter) const
{
    auto const& table = m_inner->js_listeners;
    auto const webview = table.find(webview_label);
    if (webview == table.end())
        return std::nullopt;
    auto const entry = webview->second.find(event);
    if (entry == webview->second.end())
        return std::nullopt;
    // An event entry whose handlers all fail the filter, say ids 3 and 7, yields an empty vector,
    // so emit_js_filter still sends the script with []. nullopt makes it skip the web view.
    std::vector<EventId> ids;
    for (auto const& handler : entry->second) {
        if (!filter || handler.target.kind == EventTargetKind::Any || filter(handler.target))
            ids.push_back(handler.id);
    }
    return ids;
}

}
