// Shared by the load pages: a mix of calls with the answer each must get, a driver that keeps a
// fixed number of them in flight, the longest stall of a 10 ms timer, and the warnings of
// answers that found no callback (an answer for a page that is gone, or a second answer).
'use strict'
;(function () {
  const internals = window.__CORVANE_INTERNALS__
  const road = location.pathname.startsWith('/message/') ? 'message' : 'scheme'

  function isSize (value) {
    return value !== null && typeof value === 'object' && Number.isInteger(value.width) &&
      Number.isInteger(value.height) && value.width > 0 && value.height > 0
  }

  // Plain commands answer on the main thread, inner_size on the task pool (it asks the main
  // thread for the size and waits); app_show is refused by the grants; register_listener is
  // granted but no command of that name exists on this platform.
  const kinds = [
    { name: 'name', cmd: 'plugin:app|name', expect: { ok: 'QDX Desktop' } },
    { name: 'version', cmd: 'plugin:app|version', expect: { ok: '0.1.5' } },
    { name: 'inner_size', cmd: 'plugin:window|inner_size', size: true },
    { name: 'refused', cmd: 'plugin:app|app_show', expect: { error: 'Command plugin:app|app_show not allowed by ACL' } },
    { name: 'unknown', cmd: 'plugin:app|register_listener', expect: { error: 'Command register_listener not found' } }
  ]

  // Runs calls 0, 1, 2, ... (kind = index modulo the number of kinds) with `inFlight` of them
  // running at once, until `total` have been made or `stop()` says so. Every call must settle
  // once with its kind's answer; all inner_size answers must be the same size. Gives up when
  // nothing settles for `idleLimitMs`, and then says how many calls never settled.
  // `onSettle(settled)` runs after each settled call.
  function runCalls ({ total = Infinity, inFlight, stop = () => false, onSettle = () => {}, idleLimitMs = 30000 }) {
    const perKind = {}
    for (const kind of kinds) perKind[kind.name] = { ok: 0, failed: 0, wrong: 0 }
    const problems = []
    const problem = (text) => { if (problems.length < 20) problems.push(text) }
    const settledTimes = new Map()
    let firstSize = null
    let next = 0
    let running = 0
    let settled = 0
    let lastSettle = Date.now()
    const started = Date.now()

    function check (index, outcome) {
      const kind = kinds[index % kinds.length]
      settledTimes.set(index, (settledTimes.get(index) || 0) + 1)
      if (settledTimes.get(index) > 1) problem('call ' + index + ' settled twice')
      const counts = perKind[kind.name]
      if ('ok' in outcome) ++counts.ok
      else ++counts.failed
      let right
      if (kind.size) {
        right = 'ok' in outcome && isSize(outcome.ok)
        if (right && firstSize === null) firstSize = outcome.ok
        right = right && outcome.ok.width === firstSize.width && outcome.ok.height === firstSize.height
      } else {
        right = JSON.stringify(outcome) === JSON.stringify(kind.expect)
      }
      if (!right) {
        ++counts.wrong
        problem('call ' + index + ' (' + kind.cmd + '): ' + JSON.stringify(outcome).slice(0, 200))
      }
    }

    return new Promise((resolve) => {
      let done = false
      const finish = (why) => {
        if (done) return
        done = true
        clearInterval(idle)
        resolve({ made: next, settled, unsettled: running, perKind, problems, firstSize, why, ms: Date.now() - started })
      }
      const idle = setInterval(() => {
        if (Date.now() - lastSettle > idleLimitMs) finish('nothing settled for ' + idleLimitMs + ' ms')
      }, 1000)
      // Starting a call costs the page a fraction of a millisecond (a scheme call starts a
      // fetch), so filling all `inFlight` slots in one task would stall the page's own timer; at
      // most `burst` calls start per task and the next task tops up the rest.
      const burst = 32
      let topUp = null
      function launch () {
        let startedNow = 0
        while (!done && running < inFlight && next < total && !stop()) {
          if (startedNow === burst) {
            if (topUp === null) topUp = setTimeout(() => { topUp = null; launch() }, 0)
            return
          }
          ++startedNow
          const index = next++
          ++running
          e2e.settle(internals.invoke(kinds[index % kinds.length].cmd)).then((outcome) => {
            --running
            ++settled
            lastSettle = Date.now()
            check(index, outcome)
            onSettle(settled)
            launch()
          })
        }
        if (running === 0) finish('all settled')
      }
      launch()
    })
  }

  // Measures the longest gap between ticks of a 10 ms interval timer until stop() is called.
  function gapMeter () {
    let last = performance.now()
    let longest = 0
    const timer = setInterval(() => {
      const now = performance.now()
      longest = Math.max(longest, now - last)
      last = now
    }, 10)
    return {
      stop () {
        clearInterval(timer)
        return Math.round(Math.max(longest, performance.now() - last))
      }
    }
  }

  // The ids of the callback warnings the bridge's core script wrote since the page loaded.
  const unknownCallback = /Couldn't find callback id (\d+)/
  const warnedIds = []
  const warn = console.warn
  console.warn = function (...args) {
    const found = unknownCallback.exec(args.map(String).join(' '))
    if (found) warnedIds.push(Number(found[1]))
    return warn.apply(console, args)
  }

  // The first errors written to the console (a failed fetch of a parked channel message writes
  // one), so that a lost message says why.
  const errors = []
  const error = console.error
  console.error = function (...args) {
    if (errors.length < 20) errors.push(args.map(String).join(' '))
    return error.apply(console, args)
  }

  window.load = Object.freeze({
    road, kinds, runCalls, gapMeter, warnedIds: () => warnedIds.slice(), consoleErrors: () => errors.slice()
  })
})()
