(event, eventId) => (function () {
  const listeners = (window['__RAW_listeners_object_name__'] || {})[event]
  if (listeners) {
    const handlerId = listeners[eventId].handlerId
    window.__CORVANE_INTERNALS__.unregisterCallback(handlerId)
  }
})()
