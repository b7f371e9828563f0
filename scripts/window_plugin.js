// Window dragging from page elements marked with `data-corvane-drag-region`: a press inside a
// drag region starts a native window drag, a double press toggles maximization. On macOS the
// maximize waits for the release, and only happens when the pointer did not move in between.
const osName = __TEMPLATE_os_name__

const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'])
const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'])

// Controls keep their own clicks: a press on one never drags unless it opted in itself.
function isClickable(element) {
  if (CLICKABLE_TAGS.has(element.tagName)) {
    return true
  }
  const contentEditable = element.getAttribute('contenteditable')
  if (contentEditable !== null && contentEditable !== 'false') {
    return true
  }
  const tabIndex = element.getAttribute('tabindex')
  if (tabIndex !== null && tabIndex !== '-1') {
    return true
  }
  const role = element.getAttribute('role')
  return role !== null && CLICKABLE_ROLES.has(role)
}

// Walks from the pressed element outwards; the nearest element with an opinion decides.
function isDragRegion(event) {
  const path = event.composedPath()
  for (const element of path) {
    if (!(element instanceof HTMLElement)) {
      continue
    }
    const value = element.getAttribute('data-corvane-drag-region')
    if (value === null) {
      if (isClickable(element)) {
        return false
      }
      continue
    }
    if (value === 'false') {
      return false
    }
    if (value === 'deep') {
      return true
    }
    if (value === '' || value === 'true') {
      return element === path[0]
    }
  }
  return false
}

let initialX = 0
let initialY = 0

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
    return
  }
  if (osName === 'macos' && event.detail === 2) {
    initialX = event.clientX
    initialY = event.clientY
    return
  }
  event.preventDefault()
  event.stopImmediatePropagation()
  const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging'
  window.__CORVANE_INTERNALS__.invoke('plugin:window|' + command)
})

if (osName === 'macos') {
  document.addEventListener('mouseup', (event) => {
    if (
      event.button === 0 &&
      event.detail === 2 &&
      event.clientX === initialX &&
      event.clientY === initialY &&
      isDragRegion(event)
    ) {
      window.__CORVANE_INTERNALS__.invoke('plugin:window|internal_toggle_maximize')
    }
  })
}
