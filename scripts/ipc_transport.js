// Sends a page call to the native side. The invoke key lives only in this closure: no member's
// source text holds it and nothing outside can read it. Calls go over the `ipc` custom scheme;
// once that road fails (the web view or a content security policy refuses the request), the
// page switches for good to the web view's posted-message road.
;(function () {
  const __CORVANE_INVOKE_KEY__ = __TEMPLATE_invoke_key__
  const processIpcMessage = __RAW_process_ipc_message_fn__
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  let customProtocolIpcFailed = false
  // Once the page starts to leave ("beforeunload"), the web view cancels its requests, calls it
  // has already delivered among them: sending those again by posted message would run them
  // twice. Such a failure waits instead; the page is gone when "pagehide" comes, and only a page
  // still here after the wait (its navigation was stopped) takes the failure as a refusal.
  const leavingWaitMs = 10000
  let leaving = false
  let left = false
  window.addEventListener('beforeunload', () => {
    leaving = true
  })
  window.addEventListener('pagehide', () => {
    left = true
  })
  window.addEventListener('pageshow', () => {
    leaving = false
    left = false
  })

  function fallBack(message, e) {
    console.warn('IPC custom protocol failed, Corvane will now use the postMessage interface instead', e)
    customProtocolIpcFailed = true
    sendIpcMessage(message)
    // Channel data waiting for a fetch over the scheme goes by posted message too.
    for (const waitingFetch of channelWaiting.splice(0)) {
      pace(waitingFetch)
    }
  }

  // A page calls few commands many times: each one's address is made once.
  const commandUrls = new Map()
  function commandUrl(cmd) {
    let url = commandUrls.get(cmd)
    if (url === undefined) {
      url = window.__CORVANE_INTERNALS__.convertFileSrc(cmd, 'ipc')
      if (commandUrls.size < 1024) {
        commandUrls.set(cmd, url)
      }
    }
    return url
  }

  function readBody(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0]
    if (contentType === 'application/json') {
      return response.json()
    }
    if (contentType === 'text/plain') {
      return response.text()
    }
    return response.arrayBuffer()
  }

  // Starting a request costs the page a fraction of a millisecond, so a page that makes
  // hundreds of calls in one task (or a burst of channel messages, each fetched) would hold its
  // timers and painting until every request had left. At most `burstSize` calls leave between
  // two turns of the page's event loop; later ones wait, in order, and leave `burstSize` per
  // later task. A turn is noticed by a timer armed halfway, so calls at the roads' own pace
  // never wait and cost one timer per `burstSize / 2` calls.
  const burstSize = 32
  let sentSinceTurn = 0
  const waiting = []

  function turned() {
    sentSinceTurn = 0
  }

  // A call that waited fails as it would have failed at once: what sending it throws (a payload
  // that cannot become JSON) goes to its error callback, and the calls after it still leave.
  function sendLater(message) {
    try {
      send(message)
    } catch (e) {
      window.__CORVANE_INTERNALS__.runCallback(message.error, e)
    }
  }

  function sendWaiting() {
    for (const message of waiting.splice(0, burstSize)) {
      sendLater(message)
    }
    if (waiting.length > 0) {
      setTimeout(sendWaiting, 0)
    }
  }

  function pace(message) {
    if (waiting.length === 0 && sentSinceTurn < burstSize) {
      if (++sentSinceTurn === burstSize / 2) {
        setTimeout(turned, 0)
      }
      send(message)
    } else if (waiting.push(message) === 1) {
      setTimeout(sendWaiting, 0)
    }
  }

  // Channel data is fetched a few messages at a time over the scheme: its answers can be large,
  // and a burst of them arriving together is taken in by the page in one long turn.
  const channelFetchesAtOnce = 8
  let channelFetches = 0
  const channelWaiting = []

  function channelFetchDone() {
    channelFetches--
    if (channelWaiting.length > 0) {
      channelFetches++
      pace(channelWaiting.shift())
    }
  }

  function sendIpcMessage(message) {
    if (message.cmd === fetchChannelDataCommand && !customProtocolIpcFailed) {
      if (channelFetches === channelFetchesAtOnce) {
        channelWaiting.push(message)
        return
      }
      channelFetches++
    }
    pace(message)
  }

  function send(message) {
    const { cmd, callback, error, payload, options } = message

    // Android cannot read request bodies of custom schemes, so only the channel fetch uses the
    // scheme there.
    if (!customProtocolIpcFailed && (osName !== 'android' || cmd === fetchChannelDataCommand)) {
      const { contentType, data } = processIpcMessage(payload)
      // A plain record unless the caller adds headers of its own: a Headers instance costs the
      // page more per call than the whole record.
      let headers = {
        'Content-Type': contentType,
        'Corvane-Callback': callback,
        'Corvane-Error': error,
        'Corvane-Invoke-Key': __CORVANE_INVOKE_KEY__
      }
      if (options && options.headers) {
        const given = new Headers(options.headers)
        for (const name of Object.keys(headers)) {
          given.set(name, headers[name])
        }
        headers = given
      }

      const failed = (e) => {
        if (!leaving) {
          fallBack(message, e)
          return
        }
        setTimeout(() => {
          if (!left) {
            leaving = false
            fallBack(message, e)
          }
        }, leavingWaitMs)
      }
      // The body is read in a chain nested in the response handler rather than returned to the
      // outer chain: adopting a returned promise costs the page extra turns on every call. The
      // failure handlers sit beside the success handlers, not after them, so that an exception
      // thrown by the page's own callback does not count as a transport failure.
      const settled = fetch(commandUrl(cmd), {
        method: 'POST',
        body: data,
        headers
      }).then((response) => {
        let id, body
        try {
          id = response.headers.get('Corvane-Response') === 'ok' ? callback : error
          body = readBody(response)
        } catch (e) {
          failed(e)
          return
        }
        return body.then((value) => {
          window.__CORVANE_INTERNALS__.runCallback(id, value)
        }, failed)
      }, failed)
      if (cmd === fetchChannelDataCommand) {
        settled.then(channelFetchDone, channelFetchDone)
      }
    } else {
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
        payload,
        __CORVANE_INVOKE_KEY__
      })
      window.ipc.postMessage(data)
    }
  }

  Object.defineProperty(window.__CORVANE_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
