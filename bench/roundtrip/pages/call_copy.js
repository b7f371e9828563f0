// The bridge's call path on the `ipc` road (`invoke` and the transport's scheme branch), copied
// into the page with each of its steps switchable, so that the probe can tell what a step costs
// on a real round trip, where the work between two calls leaves every step's code and data cold
// (the same steps alone in a loop cost a fraction of that). The copy keeps the real scripts'
// shape; the probe times it beside the real `invoke`, so a copy that drifts from them shows.
//
// callCopy(key, steps) returns cmd => promise. `steps` switches: `randomIds` (the two ids drawn
// from crypto.getRandomValues, else a counter), `json` (the payload through the JSON replacer,
// else the fixed text "{}"), `answerType` (the answer read by its Content-Type, else as JSON),
// `pace` (at most 32 calls per turn of the event loop, a timer armed at the 16th).
'use strict'
;(function () {
  const internals = window.__CORVANE_INTERNALS__

  function processIpcMessage (message) {
    if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
      return { contentType: 'application/octet-stream', data: message }
    }
    const data = JSON.stringify(message, (_key, value) => {
      if (value instanceof Map) return Object.fromEntries(value.entries())
      if (value instanceof Uint8Array) return Array.from(value)
      if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value))
      if (typeof value === 'object' && value !== null && '__CORVANE_TO_IPC_KEY__' in value) {
        return value.__CORVANE_TO_IPC_KEY__()
      }
      return value
    })
    return { contentType: 'application/json', data }
  }

  function readBody (response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0]
    if (contentType === 'application/json') return response.json()
    if (contentType === 'text/plain') return response.text()
    return response.arrayBuffer()
  }

  function callCopy (key, steps) {
    const callbacks = new Map()
    let counter = 0
    const commandUrls = new Map()
    const commandUrl = (cmd) => {
      let url = commandUrls.get(cmd)
      if (url === undefined) {
        url = internals.convertFileSrc(cmd, 'ipc')
        commandUrls.set(cmd, url)
      }
      return url
    }
    const runCallback = (id, data) => {
      const callback = callbacks.get(id)
      if (callback) callback(data)
    }

    function send ({ cmd, callback, error, payload }) {
      const { contentType, data } = steps.json ? processIpcMessage(payload) : { contentType: 'application/json', data: '{}' }
      const headers = {
        'Content-Type': contentType,
        'Corvane-Callback': callback,
        'Corvane-Error': error,
        'Corvane-Invoke-Key': key
      }
      const failed = (e) => runCallback(error, e)
      fetch(commandUrl(cmd), { method: 'POST', body: data, headers }).then((response) => {
        let id, body
        try {
          id = response.headers.get('Corvane-Response') === 'ok' ? callback : error
          body = steps.answerType ? readBody(response) : response.json()
        } catch (e) {
          failed(e)
          return
        }
        return body.then((value) => { runCallback(id, value) }, failed)
      }, failed)
    }

    const burstSize = 32
    let sentSinceTurn = 0
    const waiting = []
    const turned = () => { sentSinceTurn = 0 }
    function sendWaiting () {
      for (const message of waiting.splice(0, burstSize)) send(message)
      if (waiting.length > 0) setTimeout(sendWaiting, 0)
    }
    function pace (message) {
      if (!steps.pace) {
        send(message)
      } else if (waiting.length === 0 && sentSinceTurn < burstSize) {
        if (++sentSinceTurn === burstSize / 2) setTimeout(turned, 0)
        send(message)
      } else if (waiting.push(message) === 1) {
        setTimeout(sendWaiting, 0)
      }
    }

    return (cmd, payload = {}) => new Promise((resolve, reject) => {
      const ids = steps.randomIds ? window.crypto.getRandomValues(new Uint32Array(2)) : [++counter, ++counter]
      const callback = ids[0]
      const error = ids[1]
      callbacks.set(callback, (result) => {
        callbacks.delete(callback)
        callbacks.delete(error)
        resolve(result)
      })
      callbacks.set(error, (failure) => {
        callbacks.delete(callback)
        callbacks.delete(error)
        reject(failure)
      })
      pace({ cmd, callback, error, payload })
    })
  }

  window.callCopy = callCopy
})()
