(function () {
  if (window['__RAW_listeners_object_name__'] === void 0) {
    Object.defineProperty(window, '__RAW_listeners_object_name__', { value: Object.create(null) })
  }
  if (window['__RAW_listeners_object_name__']['__RAW_event__'] === void 0) {
    Object.defineProperty(window['__RAW_listeners_object_name__'], '__RAW_event__', { value: Object.create(null) })
  }
  const listener = { target: __RAW_target__, handlerId: __RAW_handler_id__ }
  Object.defineProperty(window['__RAW_listeners_object_name__']['__RAW_event__'], '__RAW_listener_id__', { value: listener, configurable: true })
})()
