// Helpers of the pages that act as a hostile page would: learn the invoke key by watching one of
// the page's own calls leave, and post calls by hand with it.
'use strict'
;(function () {
  const internals = window.__CORVANE_INTERNALS__
  const stringify = JSON.stringify

  async function learnInvokeKey () {
    let key = null
    const realFetch = window.fetch
    window.fetch = function (url, init) {
      if (String(url).startsWith('ipc:') && init && init.headers) key = key || new Headers(init.headers).get('Corvane-Invoke-Key')
      return realFetch.apply(this, arguments)
    }
    JSON.stringify = function (value) {
      if (value && typeof value === 'object' && typeof value.__CORVANE_INVOKE_KEY__ === 'string') key = key || value.__CORVANE_INVOKE_KEY__
      return stringify.apply(this, arguments)
    }
    try {
      await internals.invoke('plugin:app|version').catch(() => {})
    } finally {
      window.fetch = realFetch
      JSON.stringify = stringify
    }
    return key
  }

  // A call posted by hand; settles as { ok } or { error }.
  function post (key, cmd, payload = {}) {
    return new Promise((resolve) => {
      const callback = internals.transformCallback((ok) => resolve({ ok }), true)
      const error = internals.transformCallback((error) => resolve({ error }), true)
      window.ipc.postMessage(stringify({ cmd, callback, error, payload, options: null, __CORVANE_INVOKE_KEY__: key }))
    })
  }

  window.hostile = Object.freeze({ learnInvokeKey, post })
})()
