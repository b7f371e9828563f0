// Turns a call's payload into a request body. Binary data and plain arrays travel as raw bytes;
// everything else becomes JSON, with Maps, byte buffers and objects that know their own IPC
// form converted on the way.
function processIpcMessage(message) {
  if (message instanceof ArrayBuffer || ArrayBuffer.isView(message) || Array.isArray(message)) {
    return { contentType: 'application/octet-stream', data: message }
  }
  const data = JSON.stringify(message, (_key, value) => {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries())
    }
    if (value instanceof Uint8Array) {
      return Array.from(value)
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value))
    }
    if (typeof value === 'object' && value !== null && '__CORVANE_TO_IPC_KEY__' in value) {
      return value['__CORVANE_TO_IPC_KEY__']()
    }
    return value
  })
  return { contentType: 'application/json', data }
}
