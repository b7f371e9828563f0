// Tells the page which window and web view it is shown in.
Object.defineProperty(window.__CORVANE_INTERNALS__, 'metadata', { value: __RAW_metadata__ })
