// Delivers an event sent by the native side to the page's listeners. The listener table is built
// by the scripts the native side evaluates when a listener is registered; ids without an entry
// (listeners of an earlier page, or already removed) are skipped.
;(function () {
  const functionName = __TEMPLATE_function_name__
  const listenersObjectName = __TEMPLATE_listeners_object_name__

  Object.defineProperty(window, functionName, {
    value: (eventData, ids) => {
      const table = window[listenersObjectName]
      const listeners = (table && table[eventData.event]) || []
      for (const id of ids) {
        const listener = listeners[id]
        if (listener) {
          eventData.id = id
          window.__CORVANE_INTERNALS__.runCallback(listener.handlerId, eventData)
        }
      }
    }
  })
})()
