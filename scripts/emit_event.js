(function () {
  const deliver = window['__RAW_emit_function_name__']
  if (deliver) {
    deliver({ event: '__RAW_event__', payload: __RAW_payload__ }, [__RAW_listener_ids__])
  }
})()
