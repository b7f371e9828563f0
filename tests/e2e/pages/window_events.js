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

  async function ask (action, args = {}) {
    const query = new URLSearchParams(args).toString()
    const response = await fetch(`${control}/${action}${query ? '?' + query : ''}`)
    const body = await response.json()
    if (body && body.error) throw new Error(`x11 ${action}: ${body.error}`)
    return body
  }

  // The height of the window's menu bar, seen from the outside: the X client area less the
  // page's own viewport, once two readings a moment apart agree (the window settles after load).
  let menuBar
  async function menuBarHeight () {
    while (menuBar === undefined) {
      const first = (await ask('describe')).client.height - window.innerHeight
      await new Promise((resolve) => setTimeout(resolve, 150))
      const second = (await ask('describe')).client.height - window.innerHeight
      if (first === second && window.innerHeight > 0) menuBar = second
    }
    return menuBar
  }

  // Asks the test to act on the X server; resolves with what the X server reports afterwards,
  // plus `content`: the client area under the menu bar, where the web view is.
  async function x11 (action, args = {}) {
    const bar = await menuBarHeight()
    const body = await ask(action, args)
    body.menuBar = bar
    if (body.client) {
      const { x, y, width, height } = body.client
      body.content = { x, y: y + bar, width, height: height - bar }
    }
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
