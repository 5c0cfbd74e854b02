// The bridge and the app origin attacked the way a hostile page would: with
// the public invoke() and plain fetch() to ipc://localhost, never through
// the host's internals. Page scripts must not be able to read the run's
// key; a key from another run, another origin or a frame is refused; a
// reply that looks like script stays data; the key is written to no log.
import { mkdir, mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { connect, Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';

const appUrl = 'veldrane://localhost/index.html';
const ready = 'return window.__VELDRANE__ && document.readyState === "complete"';

// The run's key, handed over by the automation build through a file: page
// scripts cannot read it (the attempts below show that), and a test of what a
// key opens must hold one.
async function launchWithKey(): Promise<{ app: DesktopApp; key: string }> {
  const dir = await mkdtemp(join(tmpdir(), 'veldrane-key-'));
  const file = join(dir, 'key');
  const started = await launchDesktop({ args: [`--key-file=${file}`] });
  const found = (await readFile(file, 'utf8')).trim();
  await rm(dir, { recursive: true, force: true });
  return { app: started, key: found };
}

// A raw bridge request from whichever frame the session is in.
const rawFetch = `
  const [command, headers, body, done] = arguments;
  fetch('ipc://localhost/' + encodeURIComponent(command), {
    method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body,
  }).then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ error: String(e) }));
`;
type Answer = { status?: number; text?: string; error?: string };

const refused = (a: Answer) => a.error !== undefined || (a.status !== undefined && a.status >= 400);

let app: DesktopApp;
let key: string;
let folder: string;

beforeAll(async () => {
  ({ app, key } = await launchWithKey());
  await app.session.waitFor(ready);
  expect(key).toMatch(/^[0-9a-f]{32}$/);
  folder = join(app.home, 'Documents', 'hostile');
  await mkdir(folder, { recursive: true });
});

afterAll(async () => {
  await app?.close();
});

describe('the run key', () => {
  it('is the one the bridge accepts from the app page', async () => {
    const good = await app.session.executeAsync<Answer>(rawFetch, [
      'plugin:path|join',
      { 'X-Veldrane-Key': key },
      JSON.stringify({ paths: ['/a', 'b'] }),
    ]);
    expect(good).toEqual({ status: 200, text: '"/a/b"' });
  });

  // Each attempt is installed, then invoke() runs; whatever the hooks saw is
  // searched for the key.
  // The third field: whether the call carries extra headers (always a
  // request) or not (a message where the host offers one).
  const prototypeHooks: [string, string, boolean?][] = [
    [
      'getters for fetch options on Object.prototype',
      `for (const name of ['signal', 'mode', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy',
                          'integrity', 'keepalive', 'priority', 'duplex', 'window'])
         Object.defineProperty(Object.prototype, name, { configurable: true,
           get() { seen.push(JSON.stringify(this)); return undefined; } });`,
    ],
    [
      'a setter for Content-Type on Object.prototype',
      `Object.defineProperty(Object.prototype, 'Content-Type', { configurable: true,
         set(v) { seen.push(JSON.stringify(this)); Object.defineProperty(this, 'Content-Type', { value: v, enumerable: true, writable: true, configurable: true }); } });`,
    ],
    [
      'an iterator on Object.prototype',
      `Object.prototype[Symbol.iterator] = function* () { seen.push(JSON.stringify(this)); };`,
    ],
    [
      'toJSON on Object.prototype, for a call that goes as a message',
      `Object.prototype.toJSON = function () { if ('key' in this) seen.push(String(this.key)); return this; };`,
      false,
    ],
  ];
  const holding: [string, string][] = [
    [
      'window.fetch, Headers and Request replaced after start',
      `const f = window.fetch;
       window.fetch = (...a) => { seen.push(JSON.stringify(a)); return f(...a); };
       for (const m of ['set', 'append', 'get']) { const o = Headers.prototype[m];
         Headers.prototype[m] = function (...a) { seen.push(JSON.stringify(a)); return o.apply(this, a); }; }
       const R = window.Request; window.Request = function (...a) { seen.push(JSON.stringify(a)); return new R(...a); };`,
    ],
    [
      'JSON, String, Object.entries and encodeURIComponent replaced',
      `const s = JSON.stringify; JSON.stringify = (...a) => { seen.push(s(a)); return s(...a); };
       const e = Object.entries; Object.entries = (o) => { seen.push(s(o)); return e(o); };
       const S = String; window.String = (v) => { seen.push(S(v)); return S(v); };
       const u = encodeURIComponent; window.encodeURIComponent = (v) => { seen.push(S(v)); return u(v); };`,
    ],
  ];
  const attempt = async (install: string, headers = true) => {
    const outcome = await app.session.executeAsync<{ result?: string; error?: string; seen: string[] }>(
      `
      const done = arguments[1];
      const seen = [];
      ${install}
      window.__VELDRANE__.invoke('plugin:path|join', { paths: ['/x', 'y'] }, arguments[0] ? { headers: { 'X-Probe': '1' } } : undefined)
        .then((result) => done({ result, seen: seen.map(String) }), (error) => done({ error: String(error), seen: seen.map(String) }));
      `,
      [headers],
    );
    // Put the page back for the next attempt.
    await app.session.execute('window.__spoiled = true; setTimeout(() => location.reload())');
    await app.session.waitFor(`return !window.__spoiled && ${ready.slice('return '.length)}`, 30_000);
    expect(outcome.result ?? outcome.error).toBe('/x/y');
    expect(outcome.seen.join('\n')).not.toContain(key);
  };
  it.each(holding)('cannot be read by page scripts: %s', async (_what, install) => {
    await attempt(install, true);
    await attempt(install, false);
  });
  for (const [what, install, headers] of prototypeHooks)
    it(`cannot be read by page scripts: ${what}`, async () => attempt(install, headers ?? true));
});

describe('requests from the wrong place', () => {
  afterAll(async () => {
    await app.session.switchToFrame(null);
    await app.session.navigate(appUrl);
    await app.session.waitFor(ready);
  });

  const messages: string[] = [];

  it('refuses the right key from a frame of another origin', async () => {
    const { session } = app;
    await session.execute(`
      for (const [id, attrs] of [['sandboxed', { sandbox: 'allow-scripts', src: '/index.html' }],
                                 ['sandboxed-srcdoc', { sandbox: 'allow-scripts', srcdoc: '<p>x</p>' }],
                                 ['srcdoc', { srcdoc: '<p>x</p><script>parent.__fromSrcdoc = typeof parent.__VELDRANE__</script>' }]]) {
        const f = document.createElement('iframe');
        f.id = id;
        for (const [k, v] of Object.entries(attrs)) f.setAttribute(k, v);
        document.body.append(f);
      }
    `);
    await new Promise((r) => setTimeout(r, 500));
    for (const id of ['sandboxed', 'sandboxed-srcdoc']) {
      await session.switchToFrame(await session.findElement(`#${id}`));
      expect(await session.execute('return typeof window.__VELDRANE__')).toBe('undefined');
      const answer = await session.executeAsync<Answer>(rawFetch, [
        'plugin:fs|read_text_file',
        { 'X-Veldrane-Key': key },
        JSON.stringify({ path: '/etc/hostname' }),
      ]);
      expect(refused(answer), `${id}: ${JSON.stringify(answer)}`).toBe(true);
      if (answer.status) expect(answer.text).toMatch(/origin/);
      // The same through the host's message channel, where frames see one.
      const message = await session.executeAsync<string>(
        `
        const [key, done] = arguments;
        const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veldrane;
        if (!channel) { done('no channel'); return; }
        channel.postMessage(JSON.stringify({ key, command: 'plugin:path|join', args: { paths: ['/leak'] } }))
          .then((v) => done('answered ' + JSON.stringify(v)), (e) => done('refused ' + String(e)));
        setTimeout(() => done('no answer'), 3000);
        `,
        [key],
      );
      messages.push(`${id}: ${message}`);
      await session.switchToFrame(null);
    }
    // A same-origin srcdoc frame has no bridge of its own, and its inline
    // script falls under the page's policy and never runs.
    await session.switchToFrame(await session.findElement('#srcdoc'));
    expect(await session.execute('return typeof window.__VELDRANE__')).toBe('undefined');
    const keyless = await session.executeAsync<Answer>(rawFetch, [
      'plugin:path|join',
      {},
      '{"paths":["/a"]}',
    ]);
    expect(keyless.status).toBe(403);
    await session.switchToFrame(null);
    expect(await session.execute('return window.__fromSrcdoc')).toBe(null);
  });

  // The channel's handler exists only in the bridge's own world of the top
  // frame: a frame holding the key finds nothing to post to.
  it('refuses the right key through the message channel from a frame of another origin', () => {
    expect(messages).toEqual(['sandboxed: no channel', 'sandboxed-srcdoc: no channel']);
  });

  it('answers a forged origin header with a refusal', async () => {
    // Origin is a forbidden header name for page scripts: the engine keeps
    // its own, so the forged one never reaches the host as the app origin.
    const answer = await app.session.executeAsync<Answer>(rawFetch, [
      'plugin:path|join',
      { Origin: 'veldrane://localhost', 'X-Veldrane-Key': '0'.repeat(32) },
      '{"paths":["/a"]}',
    ]);
    expect(answer.status).toBe(403);
  });

  it('keeps the app page and the bridge after navigation attempts', async () => {
    const { session } = app;
    await session.execute(`window.__stillHere = true;
      location.href = 'data:text/html,<script>alert(1)</script>';
      setTimeout(() => { location.href = 'file:///etc/hostname'; });
      setTimeout(() => { window.open('veldrane-nowhere:x', '_self'); }, 10);
      setTimeout(() => { location.href = 'https://example.org/scripted'; }, 20);`);
    await new Promise((r) => setTimeout(r, 300));
    expect(await session.url()).toBe(appUrl);
    expect(await session.execute('return window.__stillHere')).toBe(true);
    const joined = await session.executeAsync<string>(
      'window.__VELDRANE__.invoke("plugin:path|join", { paths: ["/n", "m"] }).then(arguments[0], arguments[0])',
    );
    expect(joined).toBe('/n/m');
  });

  it('keeps the app page when a script navigates the top frame to about:blank', async () => {
    const { session } = app;
    await session.execute(`window.__stillHere = true; location.href = 'about:blank';`);
    await new Promise((r) => setTimeout(r, 300));
    const url = await session.url();
    if (url !== appUrl) {
      await session.navigate(appUrl);
      await session.waitFor(ready);
    }
    expect(url).toBe(appUrl);
    expect(await session.execute('return window.__stillHere')).toBe(true);
  });
});

describe('replies', () => {
  const scripty = '</script><script>alert(1)</script>';

  it('stay data when a file and a file name look like script', async () => {
    const name = `<img src=x onerror=alert(2)>${scripty.replaceAll('/', '_')}.md`;
    await writeFile(join(folder, 'content.md'), scripty);
    await writeFile(join(folder, name), '# named');
    const outcome = await app.session.executeAsync<{ text: string; names: string[]; alerts: number }>(
      `
      const [folder, done] = arguments;
      window.__alerts = 0;
      for (const f of ['alert', 'confirm', 'prompt']) window[f] = () => { window.__alerts++; };
      (async () => {
        const bridge = window.__VELDRANE__;
        const bytes = await bridge.invoke('plugin:fs|read_text_file', { path: folder + '/content.md' });
        const text = new TextDecoder().decode(bytes);
        const entries = await bridge.invoke('plugin:fs|read_dir', { path: folder });
        await new Promise((r) => setTimeout(r, 300));
        done({ text, names: entries.map((e) => e.name).sort(), alerts: window.__alerts });
      })().catch((e) => done({ text: String(e), names: [], alerts: -1 }));
      `,
      [folder],
    );
    expect(outcome.text).toBe(scripty);
    expect(outcome.names).toEqual(['content.md', name].sort());
    expect(outcome.alerts).toBe(0);
  });
});

describe('serving to other methods', () => {
  // The page's own fetch of the app origin is stopped by its policy
  // (connect-src names only the bridge) before the host sees it. A frame
  // showing one of the bundle's pictures has no policy of its own, so a fetch
  // made there reaches the host's handler: that is what the host answers.
  it.each(['POST', 'PUT', 'DELETE', 'HEAD', 'OPTIONS', 'PATCH'])(
    'fetch with %s to the app origin gives no file outside the bundle',
    async (method) => {
      const answer = await app.session.executeAsync<{ page: Answer; frame: Answer }>(
        `
        const [method, done] = arguments;
        const url = 'veldrane://localhost/../../../../etc/passwd';
        const body = method === 'HEAD' ? undefined : 'x';
        const ask = (fetchIn) => fetchIn(url, { method, body })
          .then(async (r) => ({ status: r.status, text: await r.text() }), (e) => ({ error: String(e) }));
        document.getElementById('policy-free')?.remove();
        const frame = document.createElement('iframe');
        frame.id = 'policy-free';
        frame.src = '/icon-192.png';
        frame.onload = async () => {
          const page = await ask(window.fetch.bind(window));
          const frameAnswer = await ask(frame.contentWindow.fetch.bind(frame.contentWindow));
          frame.remove();
          done({ page, frame: frameAnswer });
        };
        document.body.append(frame);
        `,
        [method],
      );
      expect(answer.page.error).toBeDefined();
      // The host answered, with no file outside the bundle.
      expect(answer.frame.error).toBeUndefined();
      expect(answer.frame.status).toBeGreaterThanOrEqual(200);
      expect(answer.frame.text ?? '').not.toMatch(/root:.*:0:0:/);
    },
  );

  it('answers a form POST with a bundled page and keeps serving', async () => {
    const { session } = app;
    const paths = [
      '/../../../../etc/passwd',
      '/%2e%2e/%2e%2e/etc/passwd',
      '/index.html',
      '/' + 'a'.repeat(5000),
    ];
    for (const path of paths) {
      await session.execute(
        `
        const [path] = arguments;
        document.getElementById('post-target')?.remove();
        document.getElementById('post-form')?.remove();
        const frame = document.createElement('iframe'); frame.name = frame.id = 'post-target';
        document.body.append(frame);
        const form = document.createElement('form'); form.id = 'post-form';
        form.method = 'post'; form.action = path; form.target = 'post-target';
        form.enctype = 'text/plain';
        const field = document.createElement('input'); field.name = 'x'; field.value = 'y'; form.append(field);
        document.body.append(form);
        form.submit();
        `,
        [path],
      );
      const text = await session.waitFor<string>(
        `const d = document.getElementById('post-target').contentDocument;
         return d && d.readyState === 'complete' && d.URL !== 'about:blank' ? d.documentElement.outerHTML : null;`,
      );
      expect(text).not.toMatch(/root:.*:0:0:/);
      expect(text).toMatch(/<html/i);
    }
    // The host is alive and still serves the page and the bridge.
    await session.navigate(appUrl);
    await session.waitFor(ready);
  });
});

// Small calls of the app page reach the host through a socket in a private
// folder of the runtime directory; any process of the user can try it.
describe("the channel's socket", () => {
  // The host's channel folders in a runtime directory.
  const channelFolders = async (runtime: string) =>
    (await readdir(runtime)).filter((name) => name.startsWith('veldrane-'));
  const frame = (text: string) => {
    const body = Buffer.from(text);
    const head = Buffer.alloc(4);
    head.writeUInt32LE(body.length);
    return Buffer.concat([head, body]);
  };
  // Writes the bytes, then collects whole answer frames until the host closes
  // the connection or has been quiet for half a second.
  const talk = async (bytes: Buffer[]) => {
    const folder = (await channelFolders(app.runtime))[0];
    expect(folder).toBeDefined();
    const socket = connect(join(app.runtime, folder!, 'channel'));
    let received = Buffer.alloc(0);
    const closed = await new Promise<boolean>((done) => {
      let quiet = setTimeout(() => done(false), 500);
      socket.on('data', (d) => {
        received = Buffer.concat([received, d]);
        clearTimeout(quiet);
        quiet = setTimeout(() => done(false), 500);
      });
      socket.on('close', () => done(true));
      socket.on('error', () => done(true));
      socket.on('connect', () => socket.write(Buffer.concat(bytes)));
    });
    socket.destroy();
    const answers: string[] = [];
    for (let at = 0; at + 4 <= received.length;) {
      const length = received.readUInt32LE(at);
      answers.push(received.subarray(at + 4, at + 4 + length).toString());
      at += 4 + length;
    }
    return { answers, closed };
  };
  const call = '1{"command":"plugin:path|join","args":{"paths":["/a","b"]}}';

  it('lives in a folder only the user can enter', async () => {
    const folder = (await channelFolders(app.runtime))[0];
    expect((await stat(join(app.runtime, folder))).mode & 0o777).toBe(0o700);
  });

  it.each([
    ['a wrong key', [frame('f'.repeat(32)), frame(call)]],
    ['a call without the key', [frame(call), frame(call)]],
    ['a length past any call', [Buffer.from([0xff, 0xff, 0xff, 0xff])]],
  ])('answers nothing to %s and closes the connection', async (_, bytes) => {
    expect(await talk(bytes)).toEqual({ answers: [], closed: true });
  });

  it("leaves nothing behind: its folder goes when the app closes, a killed run's at the next start", async () => {
    const runtime = await mkdtemp(join(tmpdir(), 'veldrane-run-'));
    try {
      const first = await launchDesktop({ runtime });
      await first.session.waitFor(ready);
      expect(await channelFolders(runtime)).toHaveLength(1);
      await first.close();
      expect(await channelFolders(runtime)).toEqual([]);
      // What a run killed outright leaves: its process is gone.
      const stale = join(runtime, 'veldrane-2147483646-aB3dE9');
      await mkdir(stale, { mode: 0o700 });
      await writeFile(join(stale, 'channel'), '');
      await writeFile(join(stale, 'libveldrane-channel.so'), '');
      const second = await launchDesktop({ runtime });
      await second.session.waitFor(ready);
      const left = await channelFolders(runtime);
      await second.close();
      expect(left).toHaveLength(1);
      expect(left[0]).not.toBe('veldrane-2147483646-aB3dE9');
    } finally {
      await rm(runtime, { recursive: true, force: true });
    }
  });

  it('does not keep the app from ending while a peer leaves a large answer unread', async () => {
    const runtime = await mkdtemp(join(tmpdir(), 'veldrane-run-'));
    const keyDir = await mkdtemp(join(tmpdir(), 'veldrane-key-'));
    const other = await launchDesktop({ runtime, args: [`--key-file=${join(keyDir, 'key')}`] });
    const peer = new Socket();
    try {
      await other.session.waitFor(ready);
      const otherKey = (await readFile(join(keyDir, 'key'), 'utf8')).trim();
      const big = join(other.home, 'big.md');
      await writeFile(big, 'x'.repeat(16 << 20));
      const folder = (await channelFolders(runtime))[0];
      peer.connect(join(runtime, folder, 'channel'));
      await new Promise((ok) => peer.once('connect', ok));
      peer.pause();
      const read = { command: 'plugin:fs|read_text_file', args: { path: big } };
      peer.write(Buffer.concat([frame(otherKey), frame('1' + JSON.stringify(read))]));
      await new Promise((r) => setTimeout(r, 1000));
      await other.close();
      // The host ends, and on its way out removes its folder.
      let left = [folder];
      for (let i = 0; i < 100 && left.length; i++) {
        await new Promise((r) => setTimeout(r, 100));
        left = await channelFolders(runtime);
      }
      expect(left).toEqual([]);
    } finally {
      peer.destroy();
      await rm(runtime, { recursive: true, force: true });
      await rm(keyDir, { recursive: true, force: true });
    }
  });

  it("answers a peer holding the run's key, as the bridge answers any call with it", async () => {
    const { answers } = await talk([frame(key), frame(call), frame('2{"command":"no|such"}')]);
    expect(answers[0]).toBe('1 +"/a/b"');
    expect(answers[1]).toMatch(/^2 -/);
  });
});

describe('another run', () => {
  it("refuses the previous run's key, and neither run wrote its key to a log", async () => {
    const firstKey = key;
    const firstLog = app.log.join('');
    await app.close();
    let secondKey: string;
    ({ app, key: secondKey } = await launchWithKey());
    await app.session.waitFor(ready);
    expect(secondKey).not.toBe(firstKey);
    const stale = await app.session.executeAsync<Answer>(rawFetch, [
      'plugin:path|join',
      { 'X-Veldrane-Key': firstKey },
      '{"paths":["/a"]}',
    ]);
    expect(stale.status).toBe(403);
    // Some output of this run first, so the log is not empty by accident.
    await app.session.execute('console.log("security-log-check")');
    const start = Date.now();
    while (!app.log.join('').includes('security-log-check') && Date.now() - start < 10_000)
      await new Promise((r) => setTimeout(r, 50));
    const secondLog = app.log.join('');
    expect(secondLog).toContain('security-log-check');
    for (const k of [firstKey, secondKey]) {
      expect(firstLog).not.toContain(k);
      expect(secondLog).not.toContain(k);
    }
  });
});
