// @ts-check
// The document-start script of the app origin's top frame, injected by the
// desktop host with its run key: it defines the one global the page may use
// (window.__VELDRANE__) and keeps the key in its closure. The host fills in
// the names between at signs when it builds the script
// (host/gtk/bridge_script.cpp).
(function () {
  'use strict';
  const key = '@KEY@';
  const endpoint = 'ipc://localhost/';
  const fetchRef = window.fetch.bind(window);
  /** @param {unknown} v */
  const isBinary = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  // Everything that touches the key is taken now, before any page script
  // runs, and the objects holding it have no prototype: getters, setters,
  // iterators or toJSON a page script later puts on Object.prototype never
  // see it.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const create = Object.create;
  /** @returns {Record<string, any>} */
  const bare = () => create(null);
  const bytesBack = new Set(['plugin:fs|read_text_file', 'plugin:fs|read_file', 'drop|read']);
  // Calls with JSON arguments go by the quick channel, far quicker than a
  // request: the channel extension's socket to the host, or else a message
  // with a reply, which cannot bring file contents back (those commands then
  // go as requests). Bytes sent and extra headers always need the request.
  // The channel lives in a world of its own, in the top frame only, and adds
  // the key there: no script of the page's world, and nothing in any frame,
  // can reach it. This side hands it the call as text in an event and gets
  // the answer back the same way (file contents as an ArrayBuffer, copied
  // across the worlds); both events are dispatched synchronously.
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Call = CustomEvent;
  /** @type {Record<string, [(value: unknown) => void, (reason: unknown) => void]>} */
  const waiting = bare();
  let serial = 0;
  let channel = false;
  window.addEventListener(
    '@REPLY@',
    (event) => {
      const text = /** @type {CustomEvent} */ (event).detail;
      // Bytes come as the id and an ArrayBuffer, copied across the worlds.
      if (
        text &&
        typeof text === 'object' &&
        typeof text.id === 'string' &&
        text.bytes instanceof ArrayBuffer
      ) {
        event.stopImmediatePropagation();
        const entry = waiting[text.id];
        if (!entry) return;
        delete waiting[text.id];
        entry[0](text.bytes);
        return;
      }
      if (typeof text !== 'string') return;
      event.stopImmediatePropagation();
      const space = text.indexOf(' ');
      const id = text.slice(0, space);
      const entry = waiting[id];
      if (!entry) return;
      delete waiting[id];
      if (text[space + 1] === '+') {
        let value;
        try {
          value = parse(text.slice(space + 2));
        } catch (error) {
          entry[1](String(error));
          return;
        }
        entry[0](value);
      } else {
        entry[1](text.slice(space + 2));
      }
    },
    true,
  );
  // Whichever world's script runs first, the channel is found: this side
  // asks, the other says it is there when it starts or when asked.
  // "here bytes": the channel also brings file contents back (its socket).
  let channelBytes = false;
  window.addEventListener(
    '@READY@',
    (event) => {
      const detail = /** @type {CustomEvent} */ (event).detail;
      if (detail === 'here' || detail === 'here bytes') channel = true;
      if (detail === 'here bytes') channelBytes = true;
    },
    true,
  );
  dispatch.call(window, new Call('@READY@', { detail: 'ask' }));
  /**
   * @param {string} command
   * @param {unknown} args
   * @returns {Promise<unknown>}
   */
  function viaChannel(command, args) {
    return new Promise((resolve, reject) => {
      const id = toText(++serial);
      waiting[id] = [resolve, reject];
      const text =
        id +
        '{"command":' +
        stringify(toText(command)) +
        ',"args":' +
        stringify(args === undefined ? {} : args) +
        '}';
      dispatch.call(window, new Call('@CALL@', { detail: text }));
    });
  }
  /**
   * @param {string} command
   * @param {unknown} [args]
   * @param {{ headers?: Record<string, string> }} [options]
   * @returns {Promise<unknown>}
   */
  async function invoke(command, args, options) {
    if (
      channel &&
      !isBinary(args) &&
      !(options && options.headers) &&
      (channelBytes || !bytesBack.has(toText(command)))
    ) {
      return viaChannel(command, args);
    }
    const headers = bare();
    headers['X-Veldrane-Key'] = key;
    let body;
    if (args instanceof ArrayBuffer) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args;
    } else if (ArrayBuffer.isView(args)) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
    } else {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    if (options && options.headers) {
      for (const [name, value] of Object.entries(options.headers)) headers[name] = String(value);
    }
    let response;
    try {
      const init = bare();
      init.method = 'POST';
      init.headers = headers;
      init.body = body;
      response = await fetchRef(endpoint + encodeURIComponent(command), init);
    } catch (error) {
      throw String(error instanceof Error && error.message ? error.message : error);
    }
    const type = response.headers.get('Content-Type') || '';
    if (!response.ok) throw await response.text();
    if (type.startsWith('application/json')) return response.json();
    if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
    const text = await response.text();
    return text === '' ? null : text;
  }
  const bridge = Object.freeze({ isHost: true, invoke });
  Object.defineProperty(window, '__VELDRANE__', {
    value: bridge,
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // WebKitGTK hands a drop from another program to the page without its
  // files. The host saw the native drop: the event is held back here and
  // dispatched again, at the same place, carrying the dropped files the
  // page can open (Markdown and text by name, pictures by type); every
  // listener then sees an ordinary drop.
  /** @param {{ name: string, type: string }} f */
  const wanted = (f) => /\.(?:md|markdown|mdx|txt)$/i.test(f.name) || f.type.startsWith('image/');
  async function droppedFiles() {
    const list = /** @type {{ serial: number, files: { name: string, type: string }[] }} */ (
      await invoke('drop|files', {})
    );
    const files = [];
    for (let index = 0; index < list.files.length; index++) {
      const f = list.files[index];
      if (!wanted(f)) continue;
      try {
        const bytes = /** @type {ArrayBuffer} */ (await invoke('drop|read', { serial: list.serial, index }));
        files.push(new File([bytes], f.name, { type: f.type }));
      } catch {
        // A file gone or unreadable since the drop is left out.
      }
    }
    return files;
  }
  window.addEventListener(
    'drop',
    (event) => {
      const dt = event.dataTransfer;
      if (!event.isTrusted || !dt || dt.files.length > 0 || !Array.from(dt.types).includes('text/uri-list'))
        return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const target = event.target instanceof Node && event.target.isConnected ? event.target : document;
      const init = {
        bubbles: true,
        cancelable: true,
        clientX: event.clientX,
        clientY: event.clientY,
        screenX: event.screenX,
        screenY: event.screenY,
      };
      droppedFiles()
        .catch(() => [])
        .then((files) => {
          const transfer = new DataTransfer();
          for (const file of files) transfer.items.add(file);
          target.dispatchEvent(new DragEvent('drop', { ...init, dataTransfer: transfer }));
        });
    },
    true,
  );

  // Test builds only: WebKitGTK prints no console output, so it is sent to the host.
  const forwardConsole = /** @type {string} */ ('@FORWARD_CONSOLE@') === 'yes';
  if (forwardConsole) {
    /**
     * @param {string} level
     * @param {unknown[]} parts
     */
    const forward = (level, parts) => {
      try {
        // WebKit's Error.stack holds only the frames, so the message goes first.
        const text = parts
          .map((p) =>
            p instanceof Error
              ? String(p) + (p.stack ? '\n' + p.stack : '')
              : typeof p === 'string'
                ? p
                : JSON.stringify(p),
          )
          .join(' ');
        invoke('automation|log', { level, text }).catch(() => {});
      } catch {
        // A part that cannot be written out is not worth a failure of the page.
      }
    };
    for (const level of /** @type {const} */ (['log', 'info', 'warn', 'error', 'debug'])) {
      const original = console[level].bind(console);
      console[level] = (...parts) => {
        forward(level, parts);
        original(...parts);
      };
    }
    window.addEventListener('error', (e) =>
      forward('uncaught', [e.message + ' at ' + e.filename + ':' + e.lineno]),
    );
    window.addEventListener('unhandledrejection', (e) => forward('unhandled', [e.reason]));
  }
})();
