// Page-side behaviour of the bridge scripts: the exact script list a web view receives (printed
// by render_scripts) runs in a vm sandbox whose global stands in for the page's window.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'
import vm from 'node:vm'

const renderTool = process.env.QDX_RENDER_SCRIPTS
const scriptsDir = process.env.QDX_SCRIPTS_DIR
assert.ok(renderTool, 'QDX_RENDER_SCRIPTS must name the render_scripts tool')

const renderCache = new Map()
function render(args) {
  const cacheKey = JSON.stringify(args)
  if (!renderCache.has(cacheKey)) {
    renderCache.set(cacheKey, JSON.parse(execFileSync(renderTool, args, { encoding: 'utf8' })))
  }
  return renderCache.get(cacheKey)
}

class FakeElement {
  constructor(tagName, attributes = {}) {
    this.tagName = tagName
    this.attributes = attributes
  }

  getAttribute(name) {
    return Object.hasOwn(this.attributes, name) ? this.attributes[name] : null
  }
}

// `answer: null` leaves out Corvane-Response, as the transport's own 405 and 500 answers do.
function fakeResponse({ answer = 'ok', contentType = 'application/json', body = 'null', status = 200 }) {
  const headers = new Headers({ 'Content-Type': contentType })
  if (answer !== null) {
    headers.set('Corvane-Response', answer)
  }
  return {
    status,
    headers,
    json: async () => JSON.parse(body),
    text: async () => body,
    arrayBuffer: async () => new TextEncoder().encode(body).buffer
  }
}

const flush = () => new Promise((resolve) => setImmediate(resolve))
// Past the page's pending timers too: calls made in a burst leave over several of them.
const afterTimers = () => new Promise((resolve) => setTimeout(resolve, 5)).then(flush)

// A page with the bridge loaded. `routes` answers custom-scheme calls by command name: a function
// of the parsed body returning the fake response's fields; unrouted commands answer ok null.
// `randomValues` are the callback ids drawn after the page has loaded.
function createPage({ args = [], routes = {}, randomValues = [] } = {}) {
  const rendered = render(args)
  const calls = { fetch: [], posted: [], warnings: [], errors: [] }
  const listeners = { document: {}, window: {} }
  const ids = []
  let nextId = 1000
  const page = { rendered, calls, listeners, routes, fetchFailure: null }

  const sandbox = {
    console: {
      warn: (...parts) => calls.warnings.push(parts),
      error: (...parts) => calls.errors.push(parts),
      log() {}
    },
    Headers,
    TextEncoder,
    setTimeout,
    HTMLElement: FakeElement,
    crypto: {
      getRandomValues(array) {
        for (let i = 0; i < array.length; ++i) {
          array[i] = ids.length > 0 ? ids.shift() : nextId++
        }
        return array
      }
    },
    ipc: { postMessage: (text) => calls.posted.push(text) },
    document: {
      addEventListener: (type, listener) => (listeners.document[type] ||= []).push(listener)
    },
    addEventListener: (type, listener) => (listeners.window[type] ||= []).push(listener),
    fetch: async (url, init) => {
      calls.fetch.push({ url, init })
      if (page.fetchFailure) {
        throw page.fetchFailure
      }
      const cmd = decodeURIComponent(new URL(url).pathname.slice(1))
      const route = page.routes[cmd]
      if (!route) {
        return fakeResponse({})
      }
      const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body
      return fakeResponse(route(body))
    }
  }
  const context = vm.createContext(sandbox)
  vm.runInContext('globalThis.window = globalThis', context)
  for (const { script } of rendered.scripts) {
    vm.runInContext(script, context)
  }
  ids.push(...randomValues)
  page.context = context
  page.window = vm.runInContext('window', context)
  page.internals = page.window.__CORVANE_INTERNALS__
  page.run = (code) => vm.runInContext(code, context)
  page.commands = () => calls.fetch.map(({ url }) => decodeURIComponent(new URL(url).pathname.slice(1)))
  return page
}

const ok = (value) => () => ({ body: JSON.stringify(value) })

describe('templates', () => {
  test('every template file is a valid script', () => {
    const files = fs.readdirSync(scriptsDir).filter((name) => name.endsWith('.js'))
    assert.ok(files.length >= 15)
    for (const name of files) {
      assert.doesNotThrow(() => new vm.Script(fs.readFileSync(path.join(scriptsDir, name), 'utf8')), name)
    }
  })

  test('every script is main-frame only and the key is written only into the transport', () => {
    const { key, scripts } = render(['--zoom', '--freeze'])
    assert.ok(scripts.every((s) => s.mainFrameOnly))
    assert.deepEqual(
      scripts.map((s) => s.script.includes(key)),
      scripts.map((_, i) => i === 1)
    )
  })
})

describe('globals', () => {
  test('globals and members are not writable, enumerable or configurable', () => {
    const page = createPage()
    const w = page.window
    const locked = [
      [w, 'isCorvane'],
      [w, '__CORVANE_INTERNALS__'],
      [w, '__internal_unstable_listeners_function_id__'],
      [w, '__CORVANE_EVENT_PLUGIN_INTERNALS__'],
      [w.__CORVANE_INTERNALS__.plugins, 'path'],
      ...['postMessage', 'metadata', '__CORVANE_PATTERN__', 'ipc', 'convertFileSrc', 'transformCallback',
        'unregisterCallback', 'runCallback', 'callbacks', 'invoke'].map((name) => [page.internals, name])
    ]
    for (const [object, name] of locked) {
      const descriptor = Object.getOwnPropertyDescriptor(object, name)
      assert.ok(descriptor, name)
      assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable], [false, false, false], name)
    }
    for (const name of ['Notification', 'print']) {
      assert.equal(Object.getOwnPropertyDescriptor(w, name).writable, true, name)
    }
    assert.equal(w.isCorvane, true)
    assert.ok(Object.isFrozen(page.internals.ipc))
    assert.ok(Object.isFrozen(page.internals.__CORVANE_PATTERN__))
    assert.equal(page.internals.__CORVANE_PATTERN__.pattern, 'brownfield')
    assert.deepEqual({ ...w.__CORVANE_INTERNALS__.plugins.path }, { sep: '/', delimiter: ':' })
  })

  test('metadata carries odd labels verbatim', () => {
    const windowLabel = 'a"b\\c\'d\n</script>\u2028'
    const page = createPage({ args: ['--window', windowLabel, '--webview', 'ünï/cødé'] })
    assert.equal(page.internals.metadata.currentWindow.label, windowLabel)
    assert.equal(page.internals.metadata.currentWebview.label, 'ünï/cødé')
  })

  test('Object.prototype is frozen only when the switch is on', () => {
    assert.equal(createPage().run('Object.isFrozen(Object.prototype)'), false)
    assert.equal(createPage({ args: ['--freeze'] }).run('Object.isFrozen(Object.prototype)'), true)
  })

  test('convertFileSrc', () => {
    const cases = [
      [['linux'], ['/a b/c?.png'], 'asset://localhost/%2Fa%20b%2Fc%3F.png'],
      [['linux'], ['x', 'ipc'], 'ipc://localhost/x'],
      [['windows'], ['x', 'ipc'], 'http://ipc.localhost/x'],
      [['windows', '--https'], ['x'], 'https://asset.localhost/x']
    ]
    for (const [[os, ...args], call, url] of cases) {
      const page = createPage({ args: ['--os', os, ...args] })
      assert.equal(page.internals.convertFileSrc(...call), url)
    }
  })

  test('no member reveals the invoke key in its source text', () => {
    const page = createPage({ args: ['--zoom', '--os', 'macos'] })
    const w = page.window
    const functions = [
      ...Object.getOwnPropertyNames(page.internals).map((name) => page.internals[name]),
      w.__internal_unstable_listeners_function_id__,
      w.__CORVANE_EVENT_PLUGIN_INTERNALS__.unregisterListener,
      w.Notification,
      w.Notification.requestPermission,
      w.print,
      ...Object.values(page.listeners.document).flat(),
      ...Object.values(page.listeners.window).flat()
    ].filter((f) => typeof f === 'function')
    assert.ok(functions.length >= 15)
    for (const f of functions) {
      assert.ok(!Function.prototype.toString.call(f).includes(page.rendered.key), f.name)
    }
  })
})

describe('invoke over the ipc scheme', () => {
  test('posts to the command URL with the call headers; the key and ids override option headers', async () => {
    const page = createPage({ randomValues: [11, 22, 33, 44], routes: { 'plugin:window|inner_size': ok({ width: 3 }) } })
    const answer = await page.internals.invoke('plugin:window|inner_size', { a: 1 }, {
      headers: { 'X-Extra': 'kept', 'Corvane-Invoke-Key': 'forged', 'Corvane-Callback': '1', 'Content-Type': 'text/html' }
    })
    assert.deepEqual({ ...answer }, { width: 3 })
    const [notificationCheck, call] = page.calls.fetch
    assert.equal(notificationCheck.url, 'ipc://localhost/plugin%3Anotification%7Cis_permission_granted')
    assert.equal(call.url, 'ipc://localhost/plugin%3Awindow%7Cinner_size')
    assert.equal(call.init.method, 'POST')
    assert.equal(call.init.body, '{"a":1}')
    assert.deepEqual(Object.fromEntries(call.init.headers.entries()), {
      'content-type': 'application/json',
      'corvane-callback': '11',
      'corvane-error': '22',
      'corvane-invoke-key': page.rendered.key,
      'x-extra': 'kept'
    })
    assert.equal(page.internals.callbacks.size, 0, 'both once-callbacks are gone after the answer')

    // Without headers of the caller's, the same four go.
    await page.internals.invoke('plugin:window|inner_size')
    const plain = page.calls.fetch[2]
    assert.deepEqual(Object.fromEntries(new Headers(plain.init.headers).entries()), {
      'content-type': 'application/json',
      'corvane-callback': '33',
      'corvane-error': '44',
      'corvane-invoke-key': page.rendered.key
    })
    assert.equal(page.internals.callbacks.size, 0)
  })

  test('the answer is routed by Corvane-Response and read by content type', async () => {
    const cases = [
      { response: { body: '{"x":[1]}' }, settles: 'resolve', value: { x: [1] } },
      { response: { answer: 'error', body: '"boom"' }, settles: 'reject', value: 'boom' },
      { response: { answer: 'ok', status: 500, body: '7' }, settles: 'resolve', value: 7 },
      { response: { answer: null, status: 500, contentType: 'text/plain', body: 'only POST' }, settles: 'reject', value: 'only POST' },
      { response: { contentType: 'text/plain', body: 'hello' }, settles: 'resolve', value: 'hello' },
      { response: { contentType: 'application/json, text/plain', body: '[2]' }, settles: 'resolve', value: [2] },
      { response: { contentType: 'application/octet-stream', body: 'abc' }, settles: 'resolve', bytes: 3 },
      { response: { contentType: 'application/json; charset=utf-8', body: '{}' }, settles: 'resolve', bytes: 2 }
    ]
    for (const c of cases) {
      const page = createPage({ routes: { cmd: () => c.response } })
      const outcome = await page.internals.invoke('cmd').then(
        (value) => ({ settles: 'resolve', value }),
        (value) => ({ settles: 'reject', value })
      )
      const label = JSON.stringify(c.response)
      assert.equal(outcome.settles, c.settles, label)
      if (c.bytes !== undefined) {
        assert.equal(Object.prototype.toString.call(outcome.value), '[object ArrayBuffer]', label)
        assert.equal(outcome.value.byteLength, c.bytes, label)
      } else {
        assert.deepEqual(JSON.parse(JSON.stringify(outcome.value)), c.value, label)
      }
    }
  })

  test('payload encodings', async () => {
    const page = createPage()
    const cases = [
      ["[1, 2, 3]", 'application/octet-stream', (body) => Array.isArray(body) && body.length === 3],
      ['new Uint8Array([1, 2])', 'application/octet-stream', (body) => body instanceof page.window.Uint8Array],
      ['new ArrayBuffer(4)', 'application/octet-stream', (body) => body.byteLength === 4],
      ["new Map([['a', 1]])", 'application/json', (body) => body === '{"a":1}'],
      ["({ b: new Uint8Array([7, 8]), c: new Uint8Array([9]).buffer })", 'application/json', (body) => body === '{"b":[7,8],"c":[9]}'],
      ["({ v: { __CORVANE_TO_IPC_KEY__: () => 'own' } })", 'application/json', (body) => body === '{"v":"own"}'],
      ['undefined', 'application/json', (body) => body === '{}'],
      ['null', 'application/json', (body) => body === 'null']
    ]
    for (const [payload, contentType, check] of cases) {
      page.calls.fetch.length = 0
      const payloadValue = page.run(`globalThis.payload = ${payload}`)
      page.run("window.__CORVANE_INTERNALS__.invoke('cmd', globalThis.payload)")
      const { init } = page.calls.fetch[0]
      // A plain record, or a Headers instance when the caller added headers of its own.
      assert.equal(new Headers(init.headers).get('Content-Type'), contentType, payload)
      assert.ok(check(init.body), payload)
      if (contentType === 'application/octet-stream') {
        assert.equal(init.body, payloadValue, `${payload} is sent as it is`)
      }
    }
  })

  test('a failed request switches the page to posted messages for good', async () => {
    const page = createPage({ randomValues: [1, 2, 3, 4, 5, 6] })
    await flush()
    page.calls.fetch.length = 0
    page.fetchFailure = new TypeError('Load failed')

    const first = page.internals.invoke('plugin:app|version', { k: 'v' }, { headers: { 'X-A': 'b' } })
    await flush()
    await flush()
    assert.equal(page.calls.fetch.length, 1)
    assert.equal(page.calls.warnings.length, 1)
    assert.equal(page.calls.warnings[0][0], 'IPC custom protocol failed, Corvane will now use the postMessage interface instead')
    assert.equal(page.calls.warnings[0][1], page.fetchFailure)
    const message = JSON.parse(page.calls.posted[0])
    assert.deepEqual(message, {
      cmd: 'plugin:app|version',
      callback: message.callback,
      error: message.error,
      options: { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true },
      payload: { k: 'v' },
      __CORVANE_INVOKE_KEY__: page.rendered.key
    })
    assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', '__CORVANE_INVOKE_KEY__'])

    // The native side answers by evaluating a callback script.
    page.run(`window.__CORVANE_INTERNALS__.runCallback(${message.callback}, "0.1.5")`)
    assert.equal(await first, '0.1.5')

    page.internals.invoke('plugin:app|name', [1, 2])
    await flush()
    assert.equal(page.calls.fetch.length, 1, 'no second attempt at the scheme')
    const second = JSON.parse(page.calls.posted[1])
    assert.deepEqual(second.payload, [1, 2])
    assert.deepEqual(second.options, { customProtocolIpcBlocked: true })
  })

  test('requests cancelled while the page is left are not sent again', async () => {
    const page = createPage()
    await flush()
    const timers = []
    page.context.setTimeout = (run, ms) => timers.push({ run, ms })
    const fire = (type) => page.listeners.window[type].forEach((listener) => listener({ persisted: false }))
    const callAndFail = async (cmd) => {
      page.internals.invoke(cmd)
      await flush()
      await flush()
    }
    page.calls.fetch.length = 0
    page.fetchFailure = new TypeError('Load failed')

    // A reload: the web view cancels the page's requests after "beforeunload", then hides it.
    fire('beforeunload')
    await callAndFail('plugin:window|inner_size')
    assert.equal(page.calls.fetch.length, 1)
    fire('pagehide')
    timers.splice(0).forEach(({ run }) => run())
    assert.deepEqual(page.calls.posted, [], 'a call already delivered would run twice')
    assert.deepEqual(page.calls.warnings, [])

    // A navigation that stopped: the page is still here after the wait, so the failure was a refusal.
    fire('pageshow')
    fire('beforeunload')
    await callAndFail('plugin:app|name')
    assert.deepEqual(page.calls.posted, [])
    assert.equal(timers.length, 1)
    assert.ok(timers[0].ms >= 1000)
    timers.splice(0).forEach(({ run }) => run())
    assert.equal(page.calls.posted.length, 1)
    assert.equal(JSON.parse(page.calls.posted[0]).cmd, 'plugin:app|name')
    assert.equal(page.calls.warnings.length, 1)
  })

  test('a body that cannot be read also falls back', async () => {
    const page = createPage({ routes: { cmd: () => ({ body: 'not json' }) } })
    page.internals.invoke('cmd')
    await flush()
    await flush()
    assert.equal(page.calls.posted.length, 1)
    assert.equal(JSON.parse(page.calls.posted[0]).cmd, 'cmd')
  })

  test("a page callback that throws is not taken for a transport failure", async () => {
    const page = createPage({ routes: { cmd: () => ({ body: '1' }) } })
    await flush()
    // The test runner fails a test on any unhandled rejection; here one is expected.
    const rejections = []
    const keep = (reason) => rejections.push(reason)
    const runners = process.listeners('unhandledRejection')
    process.removeAllListeners('unhandledRejection')
    process.on('unhandledRejection', keep)
    try {
      const thrown = new Error('from the page')
      const callback = page.internals.transformCallback(() => { throw thrown }, true)
      page.internals.postMessage({ cmd: 'cmd', callback, error: callback + 1, payload: {} })
      for (let i = 0; i < 5; ++i) await flush()
      assert.deepEqual(rejections, [thrown], 'the exception surfaces as the page\'s own unhandled rejection')
      assert.equal(page.calls.warnings.length, 0)
      assert.equal(page.calls.posted.length, 0)
      page.calls.fetch.length = 0
      assert.equal(await page.internals.invoke('cmd'), 1)
      assert.equal(page.calls.fetch.length, 1, 'the scheme road stays in use')
    } finally {
      process.off('unhandledRejection', keep)
      for (const listener of runners) process.on('unhandledRejection', listener)
    }
  })
})

describe('callbacks', () => {
  test('once-callbacks remove themselves; others stay until unregistered', () => {
    const page = createPage({ randomValues: [5, 6] })
    const seen = []
    const once = page.internals.transformCallback((data) => seen.push(['once', data]), true)
    const kept = page.internals.transformCallback((data) => seen.push(['kept', data]))
    assert.deepEqual([once, kept], [5, 6])
    page.internals.runCallback(once, 1)
    page.internals.runCallback(once, 2)
    page.internals.runCallback(kept, 3)
    page.internals.runCallback(kept, 4)
    assert.deepEqual(seen, [['once', 1], ['kept', 3], ['kept', 4]])
    assert.equal(page.calls.warnings.length, 1)
    assert.match(page.calls.warnings[0][0], /callback id 5\b.*reloaded/)
    page.internals.unregisterCallback(kept)
    assert.equal(page.internals.callbacks.has(kept), false)
  })

  test('a colliding id replaces the earlier registration', () => {
    const page = createPage({ randomValues: [9, 9] })
    const seen = []
    page.internals.transformCallback(() => seen.push('first'))
    page.internals.transformCallback(() => seen.push('second'))
    page.internals.runCallback(9)
    assert.deepEqual(seen, ['second'])
  })

  test('a late answer after a reload is only warned about', () => {
    const page = createPage()
    page.internals.runCallback(424242, { late: true })
    assert.equal(page.calls.warnings.length, 1)
    assert.match(page.calls.warnings[0][0], /424242/)
  })
})

describe('events', () => {
  test('delivery reaches listeners by id with one shared envelope', () => {
    const page = createPage({ randomValues: [31, 32] })
    const seen = []
    const a = page.internals.transformCallback((e) => seen.push(['a', e.id, e]))
    const b = page.internals.transformCallback((e) => seen.push(['b', e.id, e]))
    page.run(`
      Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: Object.create(null) })
      Object.defineProperty(window.__internal_unstable_listeners_object_id__, 'deep-link://new-url', { value: Object.create(null) })
      const entry = window.__internal_unstable_listeners_object_id__['deep-link://new-url']
      Object.defineProperty(entry, '3', { value: { target: { kind: 'Any' }, handlerId: ${a} }, configurable: true })
      Object.defineProperty(entry, '7', { value: { target: { kind: 'App' }, handlerId: ${b} }, configurable: true })
    `)
    page.run(`window['__internal_unstable_listeners_function_id__']({ event: 'deep-link://new-url', payload: ['qdx://x'] }, [7, 99, 3])`)
    assert.deepEqual(seen.map(([name, id]) => [name, id]), [['b', 7], ['a', 3]])
    assert.equal(seen[0][2], seen[1][2], 'the same envelope object')
    assert.deepEqual(JSON.parse(JSON.stringify(seen[0][2])), { event: 'deep-link://new-url', payload: ['qdx://x'], id: 3 })

    page.run(`window['__internal_unstable_listeners_function_id__']({ event: 'other', payload: null }, [3])`)
    assert.equal(seen.length, 2)

    page.window.__CORVANE_EVENT_PLUGIN_INTERNALS__.unregisterListener('deep-link://new-url', 3)
    assert.equal(page.internals.callbacks.has(a), false)
    assert.equal(page.internals.callbacks.has(b), true)
    assert.doesNotThrow(() => page.window.__CORVANE_EVENT_PLUGIN_INTERNALS__.unregisterListener('unknown', 3))
    assert.throws(() => page.window.__CORVANE_EVENT_PLUGIN_INTERNALS__.unregisterListener('deep-link://new-url', 55))
  })

  test('delivery without a listener table does nothing', () => {
    const page = createPage()
    assert.doesNotThrow(() => page.window.__internal_unstable_listeners_function_id__({ event: 'e', payload: 1 }, [0, 1]))
    assert.equal(page.calls.warnings.length, 0)
  })
})

describe('Notification', () => {
  test('the load-time check sets the permission from the native answer', async () => {
    for (const [answer, permission] of [[true, 'granted'], [false, 'denied'], [null, 'default']]) {
      const page = createPage({ routes: { 'plugin:notification|is_permission_granted': ok(answer) } })
      assert.equal(page.window.Notification.permission, 'default')
      await flush()
      assert.equal(page.window.Notification.permission, permission, String(answer))
    }
  })

  test('the permission is read-only to the page', async () => {
    const page = createPage({ routes: { 'plugin:notification|is_permission_granted': ok(true) } })
    await flush()
    assert.throws(() => { page.window.Notification.permission = 'denied' }, { message: 'Readonly property' })
    assert.equal(page.window.Notification.permission, 'granted')
    assert.equal(Object.getOwnPropertyDescriptor(page.window.Notification, 'permission').enumerable, true)
  })

  test('requestPermission stores the answer, with prompts counting as default', async () => {
    const cases = [['granted', 'granted'], ['denied', 'denied'], ['prompt', 'default'], ['prompt-with-rationale', 'default']]
    for (const [answer, permission] of cases) {
      const page = createPage({
        routes: {
          'plugin:notification|is_permission_granted': ok(false),
          'plugin:notification|request_permission': ok(answer)
        }
      })
      await flush()
      assert.equal(await page.window.Notification.requestPermission(), answer)
      assert.equal(page.window.Notification.permission, permission, answer)
    }
  })

  test('constructing sends the options with the title and freezes them', async () => {
    const page = createPage()
    const options = page.run(`globalThis.options = { body: 'b', unknownKey: 1 }; new Notification('Hi', options); options`)
    page.run(`new Notification('Only a title')`)
    const notify = page.calls.fetch.filter(({ url }) => url.endsWith('notify'))
    assert.deepEqual(JSON.parse(notify[0].init.body), { options: { body: 'b', unknownKey: 1, title: 'Hi' } })
    assert.deepEqual(JSON.parse(notify[1].init.body), { options: { title: 'Only a title' } })
    assert.ok(Object.isFrozen(options))
    assert.equal(options.title, 'Hi')
  })
})

describe('window dragging', () => {
  const el = (tag, attributes) => new FakeElement(tag, attributes)
  const drag = (value) => ({ 'data-corvane-drag-region': value })

  function press(page, type, path, fields = {}) {
    const event = {
      button: 0,
      detail: 1,
      clientX: 10,
      clientY: 20,
      composedPath: () => path,
      prevented: false,
      stopped: false,
      preventDefault() { this.prevented = true },
      stopImmediatePropagation() { this.stopped = true },
      ...fields
    }
    for (const listener of page.listeners.document[type] || []) {
      listener(event)
    }
    return event
  }

  test('drag-region decisions', async () => {
    const page = createPage()
    await flush()
    const document = { nodeType: 9 }
    const cases = [
      ['marked target', [el('DIV', drag(''))], true],
      ['"true" on the target', [el('DIV', drag('true'))], true],
      ['child of a plain region', [el('SPAN'), el('DIV', drag(''))], false],
      ['child of a deep region', [el('SPAN'), el('DIV', drag('deep')), document], true],
      ['button in a deep region', [el('BUTTON'), el('DIV', drag('deep'))], false],
      ['button marked "yes" in a deep region', [el('BUTTON', drag('yes')), el('DIV', drag('deep'))], true],
      ['button marked deep', [el('BUTTON', drag('deep'))], true],
      ['"false" inside a deep region', [el('DIV', drag('false')), el('DIV', drag('deep'))], false],
      ['role button', [el('DIV', { role: 'button' }), el('DIV', drag('deep'))], false],
      ['role presentation', [el('DIV', { role: 'presentation' }), el('DIV', drag('deep'))], true],
      ['tabindex -1', [el('DIV', { tabindex: '-1' }), el('DIV', drag('deep'))], true],
      ['tabindex 0', [el('DIV', { tabindex: '0' }), el('DIV', drag('deep'))], false],
      ['contenteditable false', [el('P', { contenteditable: 'false' }), el('DIV', drag('deep'))], true],
      ['contenteditable empty', [el('P', { contenteditable: '' }), el('DIV', drag('deep'))], false],
      ['summary', [el('SUMMARY'), el('DIV', drag('deep'))], false],
      ['nothing marked', [el('DIV'), el('BODY'), document], false],
      ['non-elements are skipped', [el('DIV'), { tagName: 'BUTTON', getAttribute: () => null }, el('DIV', drag('deep'))], true]
    ]
    for (const [name, path, drags] of cases) {
      page.calls.fetch.length = 0
      const event = press(page, 'mousedown', path)
      await flush()
      assert.deepEqual(page.commands(), drags ? ['plugin:window|start_dragging'] : [], name)
      assert.equal(event.prevented, drags, name)
      assert.equal(event.stopped, drags, name)
    }
  })

  test('presses by button and count', async () => {
    const region = [el('DIV', drag('deep'))]
    const cases = [
      ['linux', { detail: 1 }, ['plugin:window|start_dragging']],
      ['linux', { detail: 2 }, ['plugin:window|internal_toggle_maximize']],
      ['linux', { detail: 3 }, []],
      ['linux', { button: 2 }, []],
      ['macos', { detail: 1 }, ['plugin:window|start_dragging']],
      ['macos', { detail: 2 }, []]
    ]
    for (const [os, fields, commands] of cases) {
      const page = createPage({ args: ['--os', os] })
      await flush()
      page.calls.fetch.length = 0
      press(page, 'mousedown', region, fields)
      await flush()
      assert.deepEqual(page.commands(), commands, `${os} ${JSON.stringify(fields)}`)
    }
  })

  test('on macOS a double click maximizes on release, unless the pointer moved', async () => {
    const region = [el('DIV', drag('deep'))]
    const page = createPage({ args: ['--os', 'macos'] })
    await flush()
    page.calls.fetch.length = 0
    press(page, 'mousedown', region, { detail: 2, clientX: 5, clientY: 6 })
    press(page, 'mouseup', region, { detail: 2, clientX: 5, clientY: 7 })
    press(page, 'mouseup', [el('SPAN')], { detail: 2, clientX: 5, clientY: 6 })
    press(page, 'mouseup', region, { detail: 1, clientX: 5, clientY: 6 })
    await flush()
    assert.deepEqual(page.commands(), [])
    press(page, 'mouseup', region, { detail: 2, clientX: 5, clientY: 6 })
    await flush()
    assert.deepEqual(page.commands(), ['plugin:window|internal_toggle_maximize'])

    assert.equal(createPage().listeners.document.mouseup, undefined, 'no release rule elsewhere')
  })
})

describe('zoom', () => {
  async function zoomLevels(page, events, type = 'keydown') {
    await flush()
    page.calls.fetch.length = 0
    for (const fields of events) {
      const event = Object.assign(fields, { prevented: false, preventDefault() { this.prevented = true } })
      for (const listener of page.listeners.window[type] || []) {
        listener(event)
      }
    }
    await afterTimers()
    return page.calls.fetch
      .filter(({ url }) => url.endsWith('set_webview_zoom'))
      .map(({ init }) => JSON.parse(init.body).value)
  }

  test('zooming out steps by 0.2 without rounding and clamps at exactly 0.2', async () => {
    const levels = await zoomLevels(createPage({ args: ['--zoom'] }), Array(6).fill({ ctrlKey: true, key: '-' }))
    assert.equal(levels.length, 6)
    assert.equal(levels[0], 0.8)
    for (const [i, bound] of [[1, 0.6], [2, 0.4], [3, 0.2]]) {
      assert.ok(levels[i] > bound && levels[i] < bound + 1e-9, `step ${i + 1}: ${levels[i]}`)
    }
    assert.equal(levels[4], 0.2)
    assert.equal(levels[5], 0.2)
  })

  test('zooming in stops at 10; "0" resets', async () => {
    const page = createPage({ args: ['--zoom'] })
    const levels = await zoomLevels(page, [...Array(50).fill({ ctrlKey: true, key: '+' }), { ctrlKey: true, key: '=' }, { ctrlKey: true, key: '0' }])
    assert.equal(Math.max(...levels), 10)
    assert.deepEqual(levels.slice(-2), [10, 1])
  })

  test('the modifier follows the os name', async () => {
    const minus = (fields) => ({ key: '-', ...fields })
    assert.deepEqual(await zoomLevels(createPage({ args: ['--zoom'] }), [minus({ metaKey: true }), minus({ ctrlKey: true }), { ctrlKey: true, key: 'a' }]), [0.8])
    assert.deepEqual(await zoomLevels(createPage({ args: ['--zoom', '--os', 'macos'] }), [minus({ ctrlKey: true }), minus({ metaKey: true })]), [0.8])
  })

  test('Control with the wheel zooms and keeps the page from scrolling', async () => {
    const page = createPage({ args: ['--zoom'] })
    const events = [{ ctrlKey: true, deltaY: -3 }, { ctrlKey: true, deltaY: 3 }, { ctrlKey: false, deltaY: -3 }, { ctrlKey: true, deltaY: 0 }]
    const levels = await zoomLevels(page, events, 'mousewheel')
    assert.deepEqual(levels, [1.2, 1, 0.8])
    assert.deepEqual(events.map((event) => event.prevented), [true, true, false, true])
  })

  test('there are no zoom handlers unless enabled', () => {
    assert.equal(createPage().listeners.window.keydown, undefined)
  })
})

describe('webview', () => {
  test('print asks the native side', async () => {
    const page = createPage({ routes: { 'plugin:webview|print': ok(null) } })
    assert.equal(await page.window.print(), null)
    assert.ok(page.commands().includes('plugin:webview|print'))
  })
})
