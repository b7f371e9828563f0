// Runs first in every page: marks the page as hosted by the desktop shell and creates the bridge
// object that every later script extends. A bridge object that already exists is kept.
Object.defineProperty(window, 'isCorvane', { value: true })
if (window.__CORVANE_INTERNALS__ === undefined) {
  Object.defineProperty(window, '__CORVANE_INTERNALS__', { value: { plugins: {} } })
}
