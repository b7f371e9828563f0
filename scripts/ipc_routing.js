// Routes a call according to the application pattern. Only the brownfield pattern exists here:
// calls go straight to the transport.
;(function () {
  const pattern = window.__CORVANE_INTERNALS__.__CORVANE_PATTERN__.pattern

  Object.defineProperty(window.__CORVANE_INTERNALS__, 'ipc', {
    value: Object.freeze((message) => {
      if (pattern === 'brownfield') {
        window.__CORVANE_INTERNALS__.postMessage(message)
        return
      }
      console.error('Corvane: unknown application pattern "' + pattern + '"; the call was dropped')
    })
  })
})()
