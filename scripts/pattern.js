// Publishes the application pattern, frozen all the way down so the page cannot change how its
// calls are routed.
;(function () {
  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name]
      if ((value && typeof value === 'object') || typeof value === 'function') {
        deepFreeze(value)
      }
    }
    return Object.freeze(object)
  }

  Object.defineProperty(window.__CORVANE_INTERNALS__, '__CORVANE_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__)
  })
})()
