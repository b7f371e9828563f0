// The platform's path separator and path-list delimiter, for path arithmetic in the page.
Object.defineProperty(window.__CORVANE_INTERNALS__.plugins, 'path', {
  value: { sep: __TEMPLATE_sep__, delimiter: __TEMPLATE_delimiter__ }
})
