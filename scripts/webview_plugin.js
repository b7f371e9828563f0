// Printing goes through the native print dialog of the web view.
window.print = function () {
  return window.__CORVANE_INTERNALS__.invoke('plugin:webview|print')
}
