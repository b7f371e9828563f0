// Zoom shortcuts: the platform modifier with "-", "=" / "+" and "0", and Control with the wheel.
// This script is not wrapped in a function, so its top-level names are page globals: keep them
// to the four below.
const OS_NAME = __TEMPLATE_os_name__
let zoomLevel = 1
const MAX_ZOOM_LEVEL = 10
const MIN_ZOOM_LEVEL = 0.2

window.addEventListener('keydown', (event) => {
  const modifier = OS_NAME === 'macos' ? event.metaKey : event.ctrlKey
  if (!modifier) {
    return
  }
  if (event.key === '-') {
    zoomLevel -= 0.2
  } else if (event.key === '=' || event.key === '+') {
    zoomLevel += 0.2
  } else if (event.key === '0') {
    zoomLevel = 1
  } else {
    return
  }
  zoomLevel = Math.min(Math.max(zoomLevel, MIN_ZOOM_LEVEL), MAX_ZOOM_LEVEL)
  window.__CORVANE_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: zoomLevel })
})

window.addEventListener(
  'mousewheel',
  (event) => {
    if (!event.ctrlKey) {
      return
    }
    event.preventDefault()
    zoomLevel += event.deltaY < 0 ? 0.2 : -0.2
    zoomLevel = Math.min(Math.max(zoomLevel, MIN_ZOOM_LEVEL), MAX_ZOOM_LEVEL)
    window.__CORVANE_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: zoomLevel })
  },
  { passive: false }
)
