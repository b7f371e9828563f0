// Helpers shared by the end-to-end test pages: settle a page call into a plain record, keep the
// console warnings the bridge writes, and hand a page's results back to the test through the
// test-only command `plugin:e2e|report` (granted to local pages only).
'use strict'
;(function () {
  const warnings = []
  const warn = console.warn
  console.warn = function (...args) {
    warnings.push(args.map(String).join(' '))
    return warn.apply(console, args)
  }

  function settle (promise) {
    return promise.then((ok) => ({ ok }), (error) => ({ error }))
  }

  function report (result) {
    return window.__CORVANE_INTERNALS__.invoke('plugin:e2e|report', {
      page: location.pathname,
      result,
      warnings: warnings.slice()
    })
  }

  // Runs the page's checks and reports what they return, or the exception that stopped them,
  // so that a broken page fails its test at once instead of at the deadline.
  function run (checks) {
    Promise.resolve()
      .then(checks)
      .then(
        (result) => report(result),
        (e) => report({ exception: String(e) + (e && e.stack ? '\n' + e.stack : '') })
      )
  }

  window.e2e = Object.freeze({ settle, report, run })
})()
