// Replaces the web Notification interface with one that shows native notifications. There is
// no permission dialog on the desktop: the permission is asked of the native side once at load.
let permissionSettable = false
let permissionValue = 'default'

function setNotificationPermission(value) {
  permissionSettable = true
  window.Notification.permission = value
  permissionSettable = false
}

function isPermissionGranted() {
  if (window.Notification.permission !== 'default' || __TEMPLATE_windows__) {
    return Promise.resolve(window.Notification.permission === 'granted')
  }
  return window.__CORVANE_INTERNALS__.invoke('plugin:notification|is_permission_granted')
}

async function requestPermission() {
  const permission = await window.__CORVANE_INTERNALS__.invoke('plugin:notification|request_permission')
  setNotificationPermission(
    permission === 'prompt' || permission === 'prompt-with-rationale' ? 'default' : permission
  )
  return permission
}

function sendNotification(options) {
  if (typeof options === 'object') {
    Object.freeze(options)
  }
  return window.__CORVANE_INTERNALS__.invoke('plugin:notification|notify', {
    options: typeof options === 'string' ? { title: options } : options
  })
}

window.Notification = function (title, options) {
  const opts = options || {}
  opts.title = title
  sendNotification(opts)
}

window.Notification.requestPermission = requestPermission

Object.defineProperty(window.Notification, 'permission', {
  enumerable: true,
  get: () => permissionValue,
  set: (value) => {
    if (!permissionSettable) {
      throw new Error('Readonly property')
    }
    permissionValue = value
  }
})

isPermissionGranted().then((granted) => {
  if (granted === null) {
    setNotificationPermission('default')
  } else {
    setNotificationPermission(granted ? 'granted' : 'denied')
  }
})
