// Helpers of the window pages: page listeners for system events, calls of the window
// commands, and the test's X control server (its origin comes in the query, ?control=...),
// through which the page has the test act on the X server once the page is ready for it.
'use strict'
;(function () {
  const internals = window.__CORVANE_INTERNALS__
  const control = new URLSearchParams(location.search).get('control')

  // A page listener whose envelopes are pushed onto `log` (a fresh list when none is given).
  async function listen (event, target, log = []) {
    const handler = internals.transformCallback((envelope) => {
      log.push({ event: envelope.event, payload: envelope.payload, id: envelope.id })
    })
    const id = await internals.invoke('plugin:event|listen', { event, target, handler })
    return { id, log }
  }

  function command (name, args = {}) {
    return internals.invoke('plugin:window|' + name, args)
  }

  // Asks the test to act on the X server; resolves with what the X server reports afterwards.
  async function x11 (action, args = {}) {
    const query = new URLSearchParams(args).toString()
    const response = await fetch(`${control}/${action}${query ? '?' + query : ''}`)
    const body = await response.json()
    if (body && body.error) throw new Error(`x11 ${action}: ${body.error}`)
    return body
  }

  // Polls `condition` (which may be async) until it holds; throws when the deadline passes.
  async function until (condition, what, deadline = 20000) {
    const started = Date.now()
    while (!(await condition())) {
      if (Date.now() - started > deadline) throw new Error('timed out waiting for ' + what)
      await new Promise((resolve) => setTimeout(resolve, 25))
    }
  }

  window.windowEvents = Object.freeze({ listen, command, x11, until })
})()
