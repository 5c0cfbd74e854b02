#include "bridge_script.h"

namespace veldrane::gtk {

std::string bridge_script(std::string_view run_key, bool forward_console) {
  std::string s = R"JS((function () {
  'use strict';
  const key = '@KEY@';
  const endpoint = 'ipc://localhost/';
  const fetchRef = window.fetch.bind(window);
  const isBinary = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  // Small calls with JSON arguments go as a message with a reply, which is
  // far quicker than a request; bytes either way and extra headers need the
  // request (a reply cannot carry an ArrayBuffer).
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veldrane;
  const post = channel ? channel.postMessage.bind(channel) : null;
  // Everything that touches the key is taken now, before any page script
  // runs, and the objects holding it have no prototype: getters, setters,
  // iterators or toJSON a page script later puts on Object.prototype never
  // see it.
  const stringify = JSON.stringify;
  const toText = String;
  const bare = Object.create.bind(Object, null);
  const bytesBack = new Set(['plugin:fs|read_text_file', 'plugin:fs|read_file', 'drop|read']);
  async function invoke(command, args, options) {
    if (post && !isBinary(args) && !(options && options.headers) && !bytesBack.has(String(command))) {
      try {
        // The message is put together as text, so the key never sits in an
        // object the page's JSON hooks could visit.
        const argsText = stringify(args === undefined ? {} : args);
        return await post('{"key":' + stringify(key) + ',"command":' + stringify(toText(command)) + ',"args":' + argsText + '}');
      } catch (error) {
        throw String(error && error.message !== undefined ? error.message : error);
      }
    }
    const headers = bare();
    headers['X-Veldrane-Key'] = key;
    let body;
    if (isBinary(args)) {
      headers['Content-Type'] = 'application/octet-stream';
      body = args instanceof ArrayBuffer ? args : args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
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
      throw String(error && error.message ? error.message : error);
    }
    const type = response.headers.get('Content-Type') || '';
    if (!response.ok) throw await response.text();
    if (type.startsWith('application/json')) return response.json();
    if (type.startsWith('application/octet-stream')) return response.arrayBuffer();
    const text = await response.text();
    return text === '' ? null : text;
  }
  const bridge = Object.freeze({ isHost: true, invoke });
  Object.defineProperty(window, '__VELDRANE__', { value: bridge, writable: false, configurable: false, enumerable: false });

  // WebKitGTK hands a drop from another program to the page without its
  // files. The host saw the native drop: the event is held back here and
  // dispatched again, at the same place, carrying the dropped files the
  // page can open (Markdown and text by name, pictures by type); every
  // listener then sees an ordinary drop.
  const wanted = (f) => /\.(?:md|markdown|mdx|txt)$/i.test(f.name) || f.type.startsWith('image/');
  async function droppedFiles() {
    const list = await invoke('drop|files', {});
    const files = [];
    for (let index = 0; index < list.files.length; index++) {
      const f = list.files[index];
      if (!wanted(f)) continue;
      try {
        const bytes = await invoke('drop|read', { serial: list.serial, index });
        files.push(new File([bytes], f.name, { type: f.type }));
      } catch (_) {
        // A file gone or unreadable since the drop is left out.
      }
    }
    return files;
  }
  window.addEventListener('drop', (event) => {
    const dt = event.dataTransfer;
    if (!event.isTrusted || !dt || dt.files.length > 0 || !Array.from(dt.types).includes('text/uri-list')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const target = event.target instanceof Node && event.target.isConnected ? event.target : document;
    const init = { bubbles: true, cancelable: true, clientX: event.clientX, clientY: event.clientY,
                   screenX: event.screenX, screenY: event.screenY };
    droppedFiles().catch(() => []).then((files) => {
      const transfer = new DataTransfer();
      for (const file of files) transfer.items.add(file);
      target.dispatchEvent(new DragEvent('drop', { ...init, dataTransfer: transfer }));
    });
  }, true);
@CONSOLE@})();
)JS";
  const std::string console = R"JS(  // Test builds only: WebKitGTK prints no console output, so it is sent to the host.
  const forward = (level, parts) => {
    try {
      // WebKit's Error.stack holds only the frames, so the message goes first.
      const text = parts.map((p) => (p instanceof Error ? String(p) + (p.stack ? '\n' + p.stack : '') : typeof p === 'string' ? p : JSON.stringify(p))).join(' ');
      invoke('automation|log', { level, text }).catch(() => {});
    } catch (_) {}
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level].bind(console);
    console[level] = (...parts) => { forward(level, parts); original(...parts); };
  }
  window.addEventListener('error', (e) => forward('uncaught', [e.message + ' at ' + e.filename + ':' + e.lineno]));
  window.addEventListener('unhandledrejection', (e) => forward('unhandled', [e.reason]));
)JS";
  auto replace = [&](std::string_view token, std::string_view value) {
    const auto at = s.find(token);
    s.replace(at, token.size(), value);
  };
  replace("@KEY@", run_key);
  replace("@CONSOLE@", forward_console ? console : "");
  return s;
}

}  // namespace veldrane::gtk
