// Helpers of the probe pages: a timed run of sequential calls, a timed loop of page-only work,
// and notes written to the bench's standard output.
'use strict'
;(function () {
  const internals = window.__CORVANE_INTERNALS__
  const note = (text) => internals.invoke('plugin:bench|note', { text })

  async function timed (what, n, call) {
    await bench.sequential(50, call)
    const start = performance.now()
    await bench.sequential(n, call)
    const us = (performance.now() - start) * 1000 / n
    await note(`${what}: ${us.toFixed(1)} us per call (${n})`)
  }

  // The variants in alternating batches (`bench.alternating`); a batch lasts long enough that the
  // engine's coarse clock does not blur its time. With `width`, a batch keeps that many calls in
  // flight and the figure is the throughput.
  async function compare (n, variants, width = 1) {
    const names = Object.keys(variants)
    const sums = new Map(names.map((name) => [name, 0]))
    const batch = width === 1 ? 250 : width * 16
    const run = (call) => width === 1 ? bench.sequential(batch, call) : bench.parallel(batch, width, call)
    for (const name of names) await bench.sequential(50, variants[name])
    const batches = await bench.alternating(n, batch, names, async (name) => {
      const start = performance.now()
      await run(variants[name])
      sums.set(name, sums.get(name) + performance.now() - start)
    })
    const calls = batches * batch
    for (const name of names) {
      const ms = sums.get(name)
      await note(width === 1
        ? `${name}: ${(ms * 1000 / calls).toFixed(1)} us per call (${calls}, in batches of ${batch})`
        : `${name}, ${width} in flight: ${Math.round(calls * 1000 / ms)} calls/s (${calls}, in batches of ${batch})`)
    }
  }

  async function loop (what, n, body) {
    for (let i = 0; i < 1000; ++i) body(i)
    const start = performance.now()
    for (let i = 0; i < n; ++i) body(i)
    const us = (performance.now() - start) * 1000 / n
    await note(`step ${what}: ${us.toFixed(2)} us`)
  }

  async function microtasks (what, n, body) {
    for (let i = 0; i < 1000; ++i) await body(i)
    const start = performance.now()
    for (let i = 0; i < n; ++i) await body(i)
    const us = (performance.now() - start) * 1000 / n
    await note(`step ${what}: ${us.toFixed(2)} us`)
  }

  // The page-side steps of one call, alone.
  async function steps (key) {
    const n = 100000
    const noop = () => {}
    await loop('two callbacks registered and dropped', n, () => {
      const a = internals.transformCallback(noop, true)
      const b = internals.transformCallback(noop, true)
      internals.unregisterCallback(a)
      internals.unregisterCallback(b)
    })
    await loop('crypto.getRandomValues(Uint32Array(1))', n, () => window.crypto.getRandomValues(new Uint32Array(1))[0])
    await loop('Headers + 4 set', n, () => {
      const h = new Headers({})
      h.set('Content-Type', 'application/json')
      h.set('Corvane-Callback', 1)
      h.set('Corvane-Error', 2)
      h.set('Corvane-Invoke-Key', key)
    })
    await loop('JSON.stringify({}) with replacer', n, () => JSON.stringify({}, (k, v) => v))
    await loop('JSON.stringify(message) with replacer', n, () => JSON.stringify({ cmd: 'plugin:app|name', callback: 1, error: 2, options: { customProtocolIpcBlocked: true }, payload: {}, __CORVANE_INVOKE_KEY__: key }, (k, v) => {
      if (v instanceof Map) return 1
      if (v instanceof Uint8Array) return 1
      if (v instanceof ArrayBuffer) return 1
      if (typeof v === 'object' && v !== null && '__CORVANE_TO_IPC_KEY__' in v) return 1
      return v
    }))
    await loop('JSON.stringify(message)', n, () => JSON.stringify({ cmd: 'plugin:app|name', callback: 1, error: 2, options: { customProtocolIpcBlocked: true }, payload: {}, __CORVANE_INVOKE_KEY__: key }))
    await loop('convertFileSrc', n, () => internals.convertFileSrc('plugin:app|name', 'ipc'))
    await loop('runCallback of an unknown-free id', n, (i) => {
      const id = internals.transformCallback(noop, true)
      internals.runCallback(id, 'x')
    })
    // The answer's chain shapes without I/O: a settled response, a settled body.
    const response = { ok: true }
    const body = () => Promise.resolve('x')
    await microtasks('answer chain adopted', n, () => new Promise((resolve) => {
      Promise.resolve(response)
        .then((r) => body(r).then((value) => ({ id: 1, value })))
        .then(({ value }) => resolve(value), resolve)
    }))
    await microtasks('answer chain nested', n, () => new Promise((resolve) => {
      Promise.resolve(response)
        .then((r) => body(r).then((value) => { resolve(value) }, resolve), resolve)
    }))
    await microtasks('await new Promise', n, () => new Promise((resolve) => resolve(1)))
    await microtasks('await 3 chained thens', n, () => Promise.resolve(1).then((x) => x).then((x) => x).then((x) => x))
  }

  window.probe = Object.freeze({ timed, compare, loop, note, steps })
})()
