// Application-level emitting: one event to the pages of every web view first, then to native
// listeners, in that order for every emit. Also the page-listener registration of one web
// view. Any thread; system events are emitted from the main thread.
#pragma once

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/webview.hpp"
#include "event/emit_args.hpp"
#include "event/event_ids.hpp"
#include "event/event_name.hpp"
#include "event/event_target.hpp"

#include <cstdint>
#include <string_view>

namespace corvane {
class AppManager;
}

namespace corvane::event {

// To every listener of the name. Fails with the illegal-event-name error before anything is
// sent when the name breaks the rule.
Result<void> emit(AppManager& manager, std::string_view event, const Json& payload);
// To the listeners `target` reaches; a target of kind Any is a plain emit.
Result<void> emit_to(AppManager& manager, const EventTarget& target, std::string_view event, const Json& payload);
// To the listeners the filter lets through (and those of kind Any), without checking the name:
// its callers pass fixed names. An empty filter reaches everyone.
Result<void> emit_filter(AppManager& manager, std::string_view event, const Json& payload, const EventFilter& filter);
// The same with the payload ready as JSON text, for payloads whose member order is fixed.
Result<void> emit_args_filter(AppManager& manager, const EmitArgs& args, const EventFilter& filter);

// Registers a page listener of `webview` for its page `page` (Webview::page of the call): takes
// an id, evaluates the listen script in the page and, once the script is on its way, records the
// listener. A failure leaves nothing recorded (the id stays used). When that page has gone by
// then, nothing is sent or recorded either: its callbacks went with it, and a listener left
// behind would hear for a page that never asked (a close-request listener would hold the window
// open). The id is answered all the same, to nobody.
Result<EventId> listen_js(const Webview& webview, std::uint64_t page, const EventName& event,
    const EventTarget& target, std::uint32_t handler);

}
