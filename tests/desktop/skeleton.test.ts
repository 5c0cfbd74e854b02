import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let app: DesktopApp;

beforeAll(async () => {
  app = await launchDesktop();
});

afterAll(async () => {
  await app?.close();
});

const bridgeCall = `
  const [command, args, done] = arguments;
  window.__VELDRANE__.invoke(command, args).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));
`;

const rawFetch = `
  const [headers, done] = arguments;
  fetch('ipc://localhost/' + encodeURIComponent('plugin:path|join'), {
    method: 'POST', headers, body: JSON.stringify({ paths: ['/a', 'b'] }),
  }).then((r) => done(r.status), (e) => done('error: ' + e));
`;

describe('desktop host', () => {
  it('loads / from the embedded bundle and marks the page as hosted', async () => {
    const { session } = app;
    expect(await session.url()).toBe('veldrane://localhost/index.html');
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`);
    expect(await session.title()).toBe('Veldrane · Tarnwick Lab');
    expect(await session.execute('return window.__VELDRANE__.isHost')).toBe(true);
    expect(
      await session.execute(
        'return Object.getOwnPropertyNames(window).filter((k) => k.startsWith("__VELDRANE")).length',
      ),
    ).toBe(1);
  });

  it('answers plugin:path|join over the bridge', async () => {
    const result = await app.session.executeAsync(bridgeCall, [
      'plugin:path|join',
      { paths: ['/home/u', 'notes', 'a.md'] },
    ]);
    expect(result).toEqual({ ok: '/home/u/notes/a.md' });
    const unknown = await app.session.executeAsync(bridgeCall, ['plugin:fs|nope', {}]);
    expect(unknown).toEqual({ err: 'Command plugin:fs|nope not found' });
  });

  it('rejects bridge requests with a missing or wrong key', async () => {
    expect(await app.session.executeAsync(rawFetch, [{}])).toBe(403);
    expect(await app.session.executeAsync(rawFetch, [{ 'X-Veldrane-Key': '0'.repeat(32) }])).toBe(403);
  });

  it('keeps the run key out of reach of page scripts', async () => {
    const source = await app.session.execute<string>('return String(window.__VELDRANE__.invoke)');
    expect(source).not.toMatch(/[0-9a-f]{32}/);
    expect(await app.session.execute('return document.documentElement.outerHTML')).not.toMatch(
      /[0-9a-f]{32}/,
    );
  });

  it('serves /app and falls back to index.html for unknown paths', async () => {
    await app.session.navigate('veldrane://localhost/app');
    await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`);
    await app.session.navigate('veldrane://localhost/no/such/page');
    await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`);
    expect(await app.session.title()).toBe('Veldrane · Tarnwick Lab');
  });
});
