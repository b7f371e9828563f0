// Lets the page's event API drop the callback of a listener it removes.
Object.defineProperty(window, '__CORVANE_EVENT_PLUGIN_INTERNALS__', {
  value: { unregisterListener: __RAW_unregister_listener_function__ }
})
