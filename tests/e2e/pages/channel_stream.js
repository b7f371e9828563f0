// The page side of the stream that plugin:e2e|stream sends (tests/e2e/channel_stream.cpp makes
// the same sequence): the check of each message, and a channel that delivers in index order.
'use strict'
;(function () {
  const road = location.pathname.startsWith('/message/') ? 'message' : 'scheme'

  // The closing tag is split so that it does not end a script element that inlines this text.
  function textUnit (index) {
    return '\u00e9\u{1D11E}"\\<\/script>\u2028' + index
  }

  // Why the message of `index` is not what the native side sent, or null when it is. Served
  // under /message/, parked bytes are fetched by posted message and come back as an array of
  // numbers instead of an ArrayBuffer.
  function mismatch (index, message) {
    if (index % 4 < 2) {
      const text = index % 4 === 0 ? textUnit(index) : textUnit(index).repeat(400)
      if (message === null || typeof message !== 'object' || Array.isArray(message)) return 'not a JSON object'
      if (message.index !== index) return 'JSON index ' + message.index
      return message.text === text ? null : 'JSON text differs (length ' + String(message.text).length + ')'
    }
    const size = index % 4 === 2 ? 512 : 4096
    const asArray = index % 4 === 3 && road === 'message'
    if (asArray ? !Array.isArray(message) : !(message instanceof ArrayBuffer)) {
      return asArray ? 'not an array of numbers' : 'not an ArrayBuffer'
    }
    const bytes = asArray ? message : new Uint8Array(message)
    if (bytes.length !== size) return 'byte length ' + bytes.length
    for (let i = 0; i < size; ++i) if (bytes[i] !== ((index * 7 + i) & 0xff)) return 'byte ' + i + ' differs'
    return null
  }

  // A channel for the stream. It holds back early arrivals (fetched messages arrive late),
  // delivers in index order and checks each message, and closes after the end marker once every
  // index below it has been delivered. `done()` waits for that, or for `idleLimitMs` without an
  // arrival, and gives what was delivered and every problem seen.
  function receiver ({ idleLimitMs = 30000 } = {}) {
    const internals = window.__CORVANE_INTERNALS__
    const problems = []
    const problem = (text) => { if (problems.length < 20) problems.push(text) }
    const pending = new Map()
    let next = 0
    let endIndex = null
    let closed = false
    let lastArrival = Date.now()
    let finish
    const finished = new Promise((resolve) => { finish = resolve })

    const id = internals.transformCallback((data) => {
      lastArrival = Date.now()
      if (closed) return problem('arrived after the end: ' + JSON.stringify(data).slice(0, 80))
      if (data.end) {
        if (endIndex !== null) problem('second end marker ' + data.index)
        endIndex = data.index
      } else if (data.index < next || pending.has(data.index)) {
        problem('index ' + data.index + ' twice')
      } else {
        pending.set(data.index, data.message)
      }
      while (pending.has(next)) {
        const why = mismatch(next, pending.get(next))
        if (why) problem('index ' + next + ': ' + why)
        pending.delete(next)
        ++next
      }
      if (endIndex !== null && next >= endIndex) {
        closed = true
        finish()
      }
    }, false)

    return {
      channel: { __CORVANE_TO_IPC_KEY__: () => '__CHANNEL__:' + id },
      closed: () => closed,
      async done () {
        const idle = setInterval(() => { if (Date.now() - lastArrival > idleLimitMs) finish() }, 1000)
        await finished
        clearInterval(idle)
        closed = true
        return { delivered: next, endIndex, heldBack: Array.from(pending.keys()).slice(0, 20), problems }
      }
    }
  }

  window.channelStream = Object.freeze({ road, receiver })
})()
