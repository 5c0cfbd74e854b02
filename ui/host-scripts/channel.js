// @ts-check
// The quick channel's half of the bridge: a document-start script of the app
// origin's top frame, run by the desktop host in a script world of its own,
// the only world where the host's message handler exists and where the
// channel extension puts its socket to the host (used first when there).
// The two halves meet through synchronous events on the window. The host
// fills in the names between at signs when it builds the script
// (host/gtk/bridge_script.cpp).
(function () {
  'use strict';
  /** @type {any} */
  const world = window;
  const handlers = world.webkit && world.webkit.messageHandlers;
  /** @type {{ postMessage(text: string): Promise<string> } | undefined} */
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel) return;
  // The key is written into the message here, as text: the page's world
  // never holds this half of the call.
  const head = '{"key":' + JSON.stringify('@KEY@') + ',';
  /** @param {unknown} detail */
  const answer = (detail) => window.dispatchEvent(new CustomEvent('@REPLY@', { detail }));
  // The host's extension, where it is loaded, gives this world a socket to
  // the host: the call goes as it is and its answer comes back in the form
  // the page's half reads ("<id> +json" or "<id> -message").
  // The socket belongs to the web process and outlives this document: the
  // calls of this document carry its own tag, and an answer to a call of a
  // document before it (the page reloaded) is dropped.
  /**
   * @type {{
   *   send(text: string): boolean,
   *   onreply: ((text: string) => void) | null,
   *   onbytes: ((tagged: string, bytes: ArrayBuffer) => void) | null,
   *   onclose: (() => void) | null,
   * } | undefined}
   */
  const direct = world['@DIRECT@'];
  const tag = Math.random().toString(36).slice(2, 8) + '.';
  /** @type {Set<string>} */
  const sent = new Set();
  if (direct) {
    direct.onreply = (text) => {
      if (!text.startsWith(tag)) return;
      const mine = text.slice(tag.length);
      sent.delete(mine.slice(0, mine.indexOf(' ')));
      answer(mine);
    };
    direct.onbytes = (tagged, bytes) => {
      if (!tagged.startsWith(tag)) return;
      const id = tagged.slice(tag.length);
      sent.delete(id);
      window.dispatchEvent(new CustomEvent('@REPLY@', { detail: { id, bytes } }));
    };
    // The host went away with calls unanswered: they fail instead of waiting forever.
    direct.onclose = () => {
      for (const id of sent) answer(id + ' -the host closed the bridge');
      sent.clear();
    };
  }
  window.addEventListener(
    '@CALL@',
    (event) => {
      const text = /** @type {CustomEvent} */ (event).detail;
      if (typeof text !== 'string') return;
      event.stopImmediatePropagation();
      const at = text.indexOf('{');
      if (at <= 0) return;
      const id = text.slice(0, at);
      if (direct && direct.send(tag + text)) {
        sent.add(id);
        return;
      }
      channel.postMessage(head + text.slice(at + 1)).then(
        (value) => answer(id + ' +' + value),
        (error) => answer(id + ' -' + String(error && error.message !== undefined ? error.message : error)),
      );
    },
    true,
  );
  const here = () =>
    window.dispatchEvent(new CustomEvent('@READY@', { detail: direct ? 'here bytes' : 'here' }));
  window.addEventListener(
    '@READY@',
    (event) => {
      if (/** @type {CustomEvent} */ (event).detail === 'ask') here();
    },
    true,
  );
  here();
})();
