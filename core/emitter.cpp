/*
 * Emits events across the application. emit and emit_to check the name, emit_filter builds the
 * arguments, and emit_args_filter sends them to the pages of every web view under the web view
 * table's lock, then to native listeners. A failure on the page side ends the emit before any
 * native listener hears it. listen_js registers a page listener by evaluating a script in the
 * page, and records it only while the page is still the one the caller named. MapValues lets the
 * listener registry walk the web view map's values as a range.
 */
#include "core/emitter.hpp"

#include "core/app_manager.hpp"

#include <cstddef>

namespace corvane::event {

namespace {

    // The values of a map as an input range, for emit_js_filter. Written out because clang 14
    // (the fuzz build) cannot instantiate std::views::values over libstdc++ 12's containers.
    template <typename Map> class MapValues {
    public:
        explicit MapValues(Map& map)
            : m_map(&map)
        {
        }

        // A forward iterator over the mapped values, with a default constructor and defaulted
        // equality, so that it meets the range concepts.
        class iterator {
        public:
            using value_type = typename Map::mapped_type;
            using difference_type = std::ptrdiff_t;

            iterator() = default;
            explicit iterator(typename Map::iterator at)
                : m_at(at)
            {
            }
            value_type& operator*() const { return m_at->second; }
            iterator& operator++()
            {
                ++m_at;
                return *this;
            }
            iterator operator++(int)
            {
                auto const old = *this;
                ++m_at;
                return old;
            }
            // Two iterators are equal when their map iterators are.
            bool operator==(const iterator&) const = default;

        private:
            typename Map::iterator m_at {};
        };

        iterator begin() const { return iterator(m_map->begin()); }
        iterator end() const { return iterator(m_map->end()); }

    private:
        Map* m_map;
    };

}

Result<void> emit_args_filter(AppManager& manager, const EmitArgs& args, const EventFilter& filter)
{
    auto& listeners = manager.listeners();
    // Pages first, under the web view table, so no web view comes or goes mid-walk.
    auto to_pages = manager.webviews().with(
        [&](auto& webviews) { return listeners.emit_js_filter(MapValues(webviews), args, filter); });
    // A failure toward the pages is returned at once, and native listeners are not reached.
    if (!to_pages)
        return to_pages;
    return listeners.emit_filter(args, filter);
}

Result<void> emit_filter(AppManager& manager, std::string_view event, const Json& payload, const EventFilter& filter)
{
    auto args = EmitArgs::from_value(std::string(event), payload);
    // EmitArgs::from_value can fail, and its error is passed up unchanged.
    if (!args)
        return fail(args.error());
    return emit_args_filter(manager, *args, filter);
}

Result<void> emit(AppManager& manager, std::string_view event, const Json& payload)
{
    if (!is_valid_event_name(event))
        return fail(Error::illegal_event_name(event));
    return emit_filter(manager, event, payload, {});
}

Result<void> emit_to(AppManager& manager, const EventTarget& target, std::string_view event, const Json& payload)
{
    if (!is_valid_event_name(event))
        return fail(Error::illegal_event_name(event));
    return emit_filter(manager, event, payload, target_filter(target));
}

Result<EventId> listen_js(const Webview& webview, std::uint64_t page, const EventName& event,
    const EventTarget& target, std::uint32_t handler)
{
    auto& listeners = webview.app().manager().listeners();
    // The id is taken before the page check, so even an early return uses up an id.
    auto const id = listeners.next_event_id();
    // Compares the page on each call, so it answers for the moment it is asked. The registry asks
    // it again later.
    auto const current = [&webview, page] { return webview.page() == page; };
    // Worked: a call for page 4 while the web view shows page 5 returns the id with no script and
    // no record.
    if (!current())
        return id;
    auto target_json = to_json_text(target);
    if (!target_json)
        return fail(target_json.error());
    auto script = listen_script(Listeners::listeners_object_name, event.str(), *target_json, handler, id);
    if (auto sent = webview.eval(std::move(script)); !sent)
        return fail(sent.error());
    // Asked again under the registry's lock: the page may have gone since the script left.
    listeners.listen_js(webview.label(), event.str(), target, id, current);
    return id;
}

}
