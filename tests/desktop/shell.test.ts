// The desktop shell around the interface: what the app origin serves, what
// the web view may navigate to, and who the bridge answers.
import { createHash } from 'node:crypto';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, repoRoot, type DesktopApp } from '../support/desktop';

// The export the host under test embeds.
const distDir = process.env.VELDRANE_DIST ?? join(repoRoot, 'dist');

let app: DesktopApp;

beforeAll(async () => {
  app = await launchDesktop();
  await app.session.waitFor('return window.__VELDRANE__ && document.readyState === "complete"');
});

afterAll(async () => {
  await app?.close();
});

const logged = (text: string) => app.log.join('').includes(text);

async function waitForLog(text: string, timeoutMs = 10_000): Promise<void> {
  const start = Date.now();
  while (!logged(text)) {
    if (Date.now() - start > timeoutMs)
      throw new Error(`not in the host's log: ${text}\n${app.log.join('')}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A raw request to the bridge from whichever frame the session is in.
const rawBridgeFetch = `
  const [headers, done] = arguments;
  fetch('ipc://localhost/' + encodeURIComponent('plugin:path|join'), {
    method: 'POST', headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify({ paths: ['/a', 'b'] }),
  }).then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ error: String(e) }));
`;

describe('the app origin', () => {
  afterAll(async () => {
    await app.session.navigate('veldrane://localhost/index.html');
    await app.session.waitFor('return window.__VELDRANE__ && document.readyState === "complete"');
  });

  // The policy forbids fetch() of the app origin itself (connect-src is the
  // bridge only), so the header is read back from the policy in force: the
  // violation report of a blocked eval carries it.
  it.each(['/', '/index.html', '/app', '/app/', '/splash', '/404.html', '/no/such/page'])(
    'puts the security policy with script hashes in force on %s',
    async (path) => {
      const { session } = app;
      await session.navigate(`veldrane://localhost${path}`);
      const policy = await session.executeAsync<string>(`
        const done = arguments[0];
        document.addEventListener('securitypolicyviolation', (e) => done(e.originalPolicy), { once: true });
        try { eval('1'); done('eval ran'); } catch { /* reported */ }
      `);
      expect(policy).toMatch(
        /^default-src 'self'; base-uri 'self'; object-src 'none'; frame-ancestors 'none'; /,
      );
      expect(policy).toMatch(/script-src 'self' 'unsafe-inline'( 'sha256-[A-Za-z0-9+/]{43}=')+(;|$)/);
      expect(policy).toContain('connect-src ipc: http://ipc.localhost');
    },
  );

  it('runs an inline script whose hash is listed and blocks one that is not', async () => {
    // Every script file of the bundle has its hash in script-src, so the
    // service worker's exact text, put inline, is a listed inline script.
    const text = await readFile(join(distDir, 'sw.js'), 'utf8');
    const hash = `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
    const outcome = await app.session.executeAsync<{ policy: string; declared: boolean; injected: boolean }>(
      `
      const [text, done] = arguments;
      const reports = [];
      document.addEventListener('securitypolicyviolation', (e) => reports.push(e));
      const before = new Set(Object.getOwnPropertyNames(window));
      const listed = document.createElement('script');
      listed.textContent = text;
      document.body.append(listed);
      const declared = Object.getOwnPropertyNames(window).some((k) => !before.has(k));
      const unlisted = document.createElement('script');
      unlisted.textContent = 'window.__injected = true;';
      document.body.append(unlisted);
      // Violation reports are queued; wait for the unlisted script's one.
      const start = Date.now();
      (function wait() {
        if (reports.length > 0 || Date.now() - start > 5000) {
          done({ policy: reports.map((r) => r.originalPolicy).join(), declared, injected: window.__injected === true });
        } else setTimeout(wait, 50);
      })();
    `,
      [text],
    );
    expect(outcome.policy, `the bundle in ${distDir} is not the one in the host`).toContain(hash);
    expect(outcome.declared).toBe(true);
    expect(outcome.injected).toBe(false);
  });
});

describe('navigation', () => {
  const startUrl = 'veldrane://localhost/index.html';

  it.each([
    ['an https link', 'https://example.org/page', '', true],
    ['an http link', 'http://example.org/', '', true],
    ['an https link to a new window', 'https://example.org/new', '_blank', true],
    ['a file link', 'file:///etc/hostname', '', false],
    ['a data link', 'data:text/html,<p>x</p>', '', false],
    ['a mailto link', 'mailto:someone@example.org', '', false],
  ])(
    '%s is refused in the view, and only http(s) goes to the browser',
    async (_what, href, target, external) => {
      const { session } = app;
      const marker = `nav-${Math.random().toString(36).slice(2)}`;
      await session.execute(
        `const a = document.createElement('a'); a.id = arguments[2]; a.href = arguments[0]; a.target = arguments[1];
       a.textContent = 'link'; a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;padding:8px;background:#fff';
       document.body.append(a); window.__stillHere = arguments[2];`,
        [href, target, marker],
      );
      await session.click(await session.findElement(`#${marker}`));
      if (external) await waitForLog(`[shell] open in browser: ${href}`);
      // The page is the same document: nothing navigated away or opened.
      expect(await session.url()).toBe(startUrl);
      expect(await session.execute('return window.__stillHere')).toBe(marker);
      if (!external) expect(logged(`open in browser: ${href}`)).toBe(false);
      await session.execute('document.getElementById(arguments[0]).remove()', [marker]);
    },
  );

  it('refuses script navigation and new windows without opening anything', async () => {
    const { session } = app;
    const opened = await session.execute(`
      window.__stillHere = 'script';
      const w = window.open('https://example.org/popup');
      location.href = 'https://example.org/scripted';
      return w === null;
    `);
    expect(opened).toBe(true);
    await session.waitFor('return document.readyState === "complete"');
    expect(await session.url()).toBe(startUrl);
    expect(await session.execute('return window.__stillHere')).toBe('script');
    expect(logged('example.org/popup')).toBe(false);
    expect(logged('example.org/scripted')).toBe(false);
  });
});

describe('the bridge', () => {
  it('rejects requests with a missing or a wrong key', async () => {
    const { session } = app;
    const missing = await session.executeAsync<{ status: number; text: string }>(rawBridgeFetch, [{}]);
    const wrong = await session.executeAsync<{ status: number; text: string }>(rawBridgeFetch, [
      { 'X-Veldrane-Key': 'f'.repeat(32) },
    ]);
    expect(missing.status).toBe(403);
    expect(wrong.status).toBe(403);
    expect(missing.text).toMatch(/key/);
  });

  it('offers the quick channel to no page script and no frame, and still answers the page', async () => {
    const { session } = app;
    // Small calls travel as script messages to a handler that exists only in
    // the bridge's own world of the top frame; page scripts and frames of any
    // origin see none, and an event asking for a call inside a frame reaches
    // nobody.
    const probe = `
      const done = arguments[0];
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veldrane;
      if (channel) return done('channel');
      if (window.veldraneChannel) return done('socket');
      let answered = false;
      const listen = (e) => { answered = true; };
      window.addEventListener('veldrane-reply', listen);
      window.dispatchEvent(new CustomEvent('veldrane-call', { detail: '7{"command":"plugin:path|join","args":{"paths":["/a"]}}' }));
      setTimeout(() => { window.removeEventListener('veldrane-reply', listen); done(answered ? 'answered' : 'no channel'); }, 300);`;
    // The page's own calls take the channel and succeed.
    const joined = await session.executeAsync(
      `const done = arguments[0];
       window.__VELDRANE__.invoke('plugin:path|join', { paths: ['/a', 'b'] }).then(done, (e) => done('failed: ' + e));`,
    );
    expect(joined).toBe('/a/b');
    expect(
      await session.execute(
        'return !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veldrane)',
      ),
    ).toBe(false);

    await session.execute(`
      for (const [id, attrs] of [['same-q', {}], ['sandboxed-q', { sandbox: 'allow-scripts' }],
                                 ['framed-app-q', { sandbox: 'allow-scripts', src: '/index.html' }]]) {
        const f = document.createElement('iframe');
        f.id = id;
        for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
        document.body.append(f);
      }
    `);
    await new Promise((r) => setTimeout(r, 500));
    for (const id of ['#same-q', '#sandboxed-q', '#framed-app-q']) {
      await session.switchToFrame(await session.findElement(id));
      expect(await session.executeAsync<string>(probe), id).toBe('no channel');
      await session.switchToFrame(null);
    }
    await session.execute('for (const f of document.querySelectorAll("iframe")) f.remove()');
  });

  // If the page misses the channel, every small call still succeeds, by the
  // slow way: only the host can tell which way a call came.
  const transport = (args: string) => `
    const done = arguments[0];
    window.__VELDRANE__.invoke('automation|transport', ${args}).then(done, (e) => done('failed: ' + e));`;
  it("takes small calls through the quick channel's socket and bytes as a request", async () => {
    expect(await app.session.executeAsync<string>(transport('{ a: 1 }'))).toBe('socket');
    expect(await app.session.executeAsync<string>(transport('new ArrayBuffer(1)'))).toBe('request');
  });

  it("takes small calls as the engine's messages where the channel has no socket", async () => {
    const plain = await launchDesktop({ args: ['--without-channel-socket'] });
    try {
      await plain.session.waitFor('return window.__VELDRANE__ && document.readyState === "complete"');
      expect(await plain.session.executeAsync<string>(transport('{ a: 1 }'))).toBe('message');
      const joined = await plain.session.executeAsync(
        `const done = arguments[0];
         window.__VELDRANE__.invoke('plugin:path|join', { paths: ['/a', 'b'] }).then(done, (e) => done('failed: ' + e));`,
      );
      expect(joined).toBe('/a/b');
      // File contents cannot come back in a message's reply: they come as a request.
      await writeFile(join(plain.home, 'note.md'), '# Über');
      const text = await plain.session.executeAsync(
        `const [path, done] = arguments;
         window.__VELDRANE__.invoke('plugin:fs|read_text_file', { path })
           .then((v) => done(new TextDecoder().decode(v)), (e) => done('failed: ' + e));`,
        [join(plain.home, 'note.md')],
      );
      expect(text).toBe('# Über');
    } finally {
      await plain.close();
    }
  });

  it('answers no frame but the top one', async () => {
    const { session } = app;
    // App pages cannot be framed at all.
    await session.execute(`
      for (const [id, attrs] of [['same', {}], ['sandboxed', { sandbox: 'allow-scripts' }],
                                 ['srcdoc', { srcdoc: '<script>parent.__VELDRANE__.invoke("plugin:path|join", { paths: ["/x"] }).then(() => parent.__fromFrame = true)</script>' }],
                                 ['framed-app', { src: '/app' }]]) {
        const f = document.createElement('iframe');
        f.id = id;
        for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
        document.body.append(f);
      }
    `);
    await session.waitFor(
      'return document.getElementById("framed-app").contentDocument?.readyState === "complete"',
    );

    // A same-origin frame has no bridge of its own, and its requests carry no key.
    const same = await session.findElement('#same');
    await session.switchToFrame(same);
    expect(await session.execute('return typeof window.__VELDRANE__')).toBe('undefined');
    const fromSame = await session.executeAsync<{ status: number }>(rawBridgeFetch, [
      { 'X-Veldrane-Key': '0'.repeat(32) },
    ]);
    expect(fromSame.status).toBe(403);
    await session.switchToFrame(null);

    // A frame of another (opaque) origin is refused by origin.
    await session.switchToFrame(await session.findElement('#sandboxed'));
    const fromSandbox = await session.executeAsync<{ status?: number; text?: string; error?: string }>(
      rawBridgeFetch,
      [{}],
    );
    expect(fromSandbox.status === 403 || fromSandbox.error !== undefined).toBe(true);
    if (fromSandbox.status) expect(fromSandbox.text).toMatch(/origin/);
    await session.switchToFrame(null);

    // Script inside a srcdoc frame falls under the page's policy: the inline
    // script that would reach the parent's bridge never runs.
    await new Promise((r) => setTimeout(r, 500));
    expect(await session.execute('return window.__fromFrame === true')).toBe(false);

    // WebKitGTK does not enforce frame-ancestors for a custom scheme, so an
    // app page can load inside a frame of the app page; it gets no bridge.
    await session.switchToFrame(await session.findElement('#framed-app'));
    expect(await session.execute('return typeof window.__VELDRANE__')).toBe('undefined');
    await session.switchToFrame(null);
    await session.execute('for (const f of document.querySelectorAll("iframe")) f.remove()');
  });

  it('forwards console output and uncaught errors to the test log', async () => {
    await app.session.execute(`
      console.log('shell-console-check', { n: 1 });
      setTimeout(() => { throw new Error('shell-uncaught-check'); });
      Promise.reject(new Error('shell-rejection-check'));
    `);
    await waitForLog('[page log] shell-console-check {"n":1}');
    await waitForLog('[page uncaught] Error: shell-uncaught-check');
    await waitForLog('[page unhandled] Error: shell-rejection-check');
  });
});

describe('the window', () => {
  it('gives the page the configured size', async () => {
    const size = await app.session.execute<number[]>('return [window.innerWidth, window.innerHeight]');
    expect(size).toEqual([1280, 860]);
  });

  it('cannot be made smaller than 740 x 480 for the page', async () => {
    // WebDriver's window rect resizes the GTK window itself; with no window
    // manager under Xvfb, GTK alone holds the minimum.
    const rect = (body: object) =>
      fetch(`${app.session.base}/session/${app.session.id}/window/rect`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
    const pageSize = () => app.session.execute<number[]>('return [window.innerWidth, window.innerHeight]');
    try {
      await rect({ width: 1100, height: 780 });
      await app.session.waitFor('return window.innerWidth < 1280');
      const larger = await pageSize();
      expect(larger[0]).toBeLessThan(1280);
      await rect({ width: 400, height: 300 });
      await app.session.waitFor('return window.innerWidth <= 740');
      expect(await pageSize()).toEqual([740, 480]);
    } finally {
      await rect({ width: 1280, height: 860 + 46 });
    }
  });
});
