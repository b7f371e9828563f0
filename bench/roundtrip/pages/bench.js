// Helpers shared by the round-trip pages: the counts the driver chose (from the query), a
// sequential run, a run that keeps a fixed number of calls in flight, kinds of call in alternating
// batches, a waiter that settles
// once a counter reaches its goal, the page's longest waits under a load, and the bridge's
// request made by hand.
'use strict'
;(function () {
  const query = new URLSearchParams(location.search)
  const count = (name, fallback) => Number(query.get(name) || fallback)
  const counts = Object.freeze({
    calls: count('calls', 2000),
    inFlight: count('inFlight', 64),
    bigCalls: count('bigCalls', 32),
    pushes: count('pushes', 20000),
    bigPushes: count('bigPushes', 32),
    emits: count('emits', 1000),
    only: query.get('only') || '',
    // "raw:1024:2000,...": kind, message size, message count of each channel stream
    streams: (query.get('streams') || '').split(',').filter(Boolean).map((item) => {
      const [kind, size, n] = item.split(':')
      return { kind, size: Number(size), count: Number(n) }
    })
  })

  async function sequential (n, call) {
    for (let i = 0; i < n; ++i) {
      await call(i)
    }
  }

  // n calls, never more than `width` unanswered at once.
  async function parallel (n, width, call) {
    let next = 0
    async function lane () {
      while (next < n) {
        const i = next++
        await call(i)
      }
    }
    const lanes = []
    for (let i = 0; i < Math.min(width, n); ++i) {
      lanes.push(lane())
    }
    await Promise.all(lanes)
  }

  // Kinds of call taking turns, `batch` calls of each at a time until each has made n: a
  // changing load weighs on all of them alike. A batch pays for some of what the one before it
  // left behind, so the order of the kinds turns round every other time. `runBatch(kind, index)`
  // makes one batch; the number of batches of each kind is returned.
  async function alternating (n, batch, kinds, runBatch) {
    let index = 0
    for (let done = 0; done < n; done += batch, ++index) {
      for (const kind of index % 2 === 0 ? kinds : [...kinds].reverse()) {
        await runBatch(kind, index)
      }
    }
    return index
  }

  // A counter whose `reached` promise settles when `goal` ticks have been counted.
  function counter (goal) {
    let ticks = 0
    let done
    const reached = new Promise((resolve) => { done = resolve })
    if (goal === 0) done()
    return {
      tick () {
        if (++ticks === goal) done()
      },
      get ticks () { return ticks },
      reached
    }
  }

  // Runs `load` while a 10 ms timer and the page's animation frames note their longest waits,
  // then reports them through `report(name, value)` as "load_<name>_timer_ms" and
  // "load_<name>_frame_ms": the main threads must keep both turning under page work.
  async function waits (name, load, report) {
    let longestTimer = 0
    let longestFrame = 0
    let lastTick = performance.now()
    const timer = setInterval(() => {
      const now = performance.now()
      longestTimer = Math.max(longestTimer, now - lastTick)
      lastTick = now
    }, 10)
    let lastFrame = performance.now()
    let animating = true
    const frame = () => {
      const now = performance.now()
      longestFrame = Math.max(longestFrame, now - lastFrame)
      lastFrame = now
      if (animating) requestAnimationFrame(frame)
    }
    requestAnimationFrame(frame)
    await load()
    clearInterval(timer)
    animating = false
    await report(`load_${name}_timer_ms`, longestTimer)
    await report(`load_${name}_frame_ms`, longestFrame)
  }

  function expect (condition, what) {
    if (!condition) throw new Error('unexpected answer: ' + what)
  }

  // A call dressed as the bridge's transport dresses it (its request headers, which make it no
  // longer a simple request, and its answer header), with no page script on the way: the bare
  // page sends it to its own scheme, the bridge's page to ipc:// with the real invoke key.
  function dressedCall (url, key) {
    let id = 0
    return () => {
      id += 2
      return fetch(url, {
        method: 'POST',
        body: '{}',
        headers: {
          'Content-Type': 'application/json',
          'Corvane-Callback': String(id),
          'Corvane-Error': String(id + 1),
          'Corvane-Invoke-Key': key
        }
      }).then((r) => {
        expect(r.headers.get('Corvane-Response') === 'ok', 'dressed answer header')
        return r.json()
      })
    }
  }

  window.bench = Object.freeze({ counts, sequential, parallel, alternating, counter, waits, expect, dressedCall })
})()
