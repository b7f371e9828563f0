// The page's call interface: the callback table through which the native side answers,
// `invoke`, and conversion of file paths to URLs of the app's schemes.
;(function () {
  const osName = __TEMPLATE_os_name__
  const protocolScheme = __TEMPLATE_protocol_scheme__

  Object.defineProperty(window.__CORVANE_INTERNALS__, 'convertFileSrc', {
    value: function (filePath, protocol = 'asset') {
      const path = encodeURIComponent(filePath)
      // Windows and Android web views only accept custom schemes disguised as http(s) hosts.
      return osName === 'windows' || osName === 'android'
        ? `${protocolScheme}://${protocol}.localhost/${path}`
        : `${protocol}://localhost/${path}`
    }
  })

  const callbacks = new Map()

  function registerCallback(callback, once) {
    const identifier = window.crypto.getRandomValues(new Uint32Array(1))[0]
    callbacks.set(identifier, (data) => {
      if (once) {
        unregisterCallback(identifier)
      }
      return callback && callback(data)
    })
    return identifier
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        `[Corvane] Couldn't find callback id ${id}. This can happen when the page is reloaded while the native side is still running an asynchronous operation.`
      )
    }
  }

  Object.defineProperty(window.__CORVANE_INTERNALS__, 'transformCallback', { value: registerCallback })
  Object.defineProperty(window.__CORVANE_INTERNALS__, 'unregisterCallback', { value: unregisterCallback })
  Object.defineProperty(window.__CORVANE_INTERNALS__, 'runCallback', { value: runCallback })
  Object.defineProperty(window.__CORVANE_INTERNALS__, 'callbacks', { value: callbacks })

  // Calls made before the routing function exists wait here and leave in order once it does.
  const ipcQueue = []
  let isWaitingForIpc = false

  function waitForIpc() {
    if ('ipc' in window.__CORVANE_INTERNALS__) {
      isWaitingForIpc = false
      for (const action of ipcQueue.splice(0)) {
        action()
      }
    } else {
      setTimeout(waitForIpc, 50)
    }
  }

  Object.defineProperty(window.__CORVANE_INTERNALS__, 'invoke', {
    value: function (cmd, payload = {}, options) {
      return new Promise(function (resolve, reject) {
        // The call's two ids, drawn together; whichever the native side answers drops both.
        const ids = window.crypto.getRandomValues(new Uint32Array(2))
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

        const action = () => {
          window.__CORVANE_INTERNALS__.ipc({ cmd, callback, error, payload, options })
        }
        if ('ipc' in window.__CORVANE_INTERNALS__) {
          action()
        } else {
          ipcQueue.push(action)
          if (!isWaitingForIpc) {
            isWaitingForIpc = true
            waitForIpc()
          }
        }
      })
    }
  })
})()
