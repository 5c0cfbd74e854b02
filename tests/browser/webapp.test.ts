// The installable web app: the manifest, the page heads and the offline
// worker, against the built export in real Chromium. A front server in
// front of the static one can make any path fail, to show that an error
// answer never pushes out a good cached copy.
import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium, watchErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';
import { LIVE_FRAME } from '../support/frame';

let server: StaticServer;
let front: Server;
let base: string;
let browser: Browser;
const failing = new Set<string>();
const seen: string[] = [];

beforeAll(async () => {
  server = await serveStatic();
  front = createServer(async (req, res) => {
    const path = new URL(req.url ?? '/', 'http://localhost').pathname;
    seen.push(`${req.method} ${path}`);
    if (failing.has(path)) {
      res.writeHead(503, { 'Content-Type': 'text/plain' }).end('unavailable');
      return;
    }
    const upstream = await fetch(server.url + req.url, { method: req.method === 'GET' ? 'GET' : 'HEAD' });
    const headers: Record<string, string> = {};
    upstream.headers.forEach((value, key) => (headers[key] = value));
    res.writeHead(upstream.status, headers).end(Buffer.from(await upstream.arrayBuffer()));
  });
  await new Promise<void>((ok) => front.listen(0, '127.0.0.1', ok));
  const address = front.address();
  base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await new Promise((ok) => front?.close(ok));
  await server?.close();
});

const appDescription =
  'A local Markdown viewer and editor with two lenses — rendered Visual and Raw source. 100% client-side; nothing is ever uploaded.';

describe('manifest and page heads', () => {
  it('serves a manifest with its members in order and icons that exist at their sizes', async () => {
    const response = await fetch(base + '/manifest.webmanifest');
    expect(response.status).toBe(200);
    const manifest = JSON.parse(await response.text()) as Record<string, unknown>;
    expect(Object.keys(manifest)).toEqual([
      'name',
      'short_name',
      'description',
      'start_url',
      'scope',
      'display',
      'background_color',
      'theme_color',
      'icons',
    ]);
    expect(manifest).toMatchObject({
      name: 'Veldrane · Tarnwick Lab',
      short_name: 'Veldrane',
      description: appDescription,
      start_url: '/app',
      scope: '/',
      display: 'standalone',
      background_color: '#0e0b07',
      theme_color: '#0e0b07',
    });
    const icons = manifest.icons as Array<Record<string, string>>;
    expect(icons.map((i) => [i.src, i.sizes, i.type, i.purpose])).toEqual([
      ['/icon-192.png', '192x192', 'image/png', 'any'],
      ['/icon-512.png', '512x512', 'image/png', 'any'],
      ['/icon-512.png', '512x512', 'image/png', 'maskable'],
    ]);
    for (const icon of [...icons, { src: '/apple-touch-icon.png', sizes: '180x180' }]) {
      const png = Buffer.from(await (await fetch(base + icon.src)).arrayBuffer());
      expect(png.subarray(1, 4).toString()).toBe('PNG');
      // The IHDR chunk holds width and height right after the signature.
      expect(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`).toBe(icon.sizes);
    }
  });

  it.each([
    ['/', 'Veldrane · Tarnwick Lab', appDescription, true],
    ['/app', 'Veldrane · Tarnwick Lab', appDescription, false],
    ['/no/such/page', '404: This page could not be found.', appDescription, false],
    [
      '/splash',
      'Veldrane — Read & write Markdown, two ways · Tarnwick Lab',
      'Veldrane is a free, open-source app that opens your local Markdown files in two lenses — a rendered Visual view and the Raw source. 100% local, no account, nothing uploaded.',
      true,
    ],
  ])(
    '%s has its head: title, description, colour, icons, home-screen settings',
    async (path, title, description, product) => {
      const context = await browser.newContext();
      const page = await context.newPage();
      const errors = watchErrors(page);
      await page.goto(base + path, { waitUntil: 'load' });
      const head = await page.evaluate(() => {
        const meta = (name: string) =>
          document.querySelector<HTMLMetaElement>(`meta[name="${name}"]`)?.content;
        const link = (rel: string) =>
          document.querySelector<HTMLLinkElement>(`link[rel="${rel}"]`)?.getAttribute('href');
        return {
          lang: document.documentElement.lang,
          rootClasses: [...document.documentElement.classList].sort(),
          charset: document.characterSet,
          viewport: meta('viewport'),
          theme: meta('theme-color'),
          description: meta('description'),
          robots: meta('robots') ?? null,
          manifest: link('manifest'),
          icon: link('icon'),
          touch: link('apple-touch-icon'),
          capable: meta('mobile-web-app-capable'),
          appTitle: meta('apple-mobile-web-app-title'),
          statusBar: meta('apple-mobile-web-app-status-bar-style'),
          fonts: document.querySelectorAll('link[rel="preload"][as="font"]').length,
          pictures: [...document.querySelectorAll<HTMLLinkElement>('link[rel="preload"][as="image"]')].map(
            (l) => l.getAttribute('href'),
          ),
          productSheet: [...document.styleSheets].some((s) =>
            [...s.cssRules].some((r) => r.cssText.startsWith('.dl-pop')),
          ),
        };
      });
      expect(await page.title()).toBe(title);
      expect(head).toMatchObject({
        lang: 'en',
        rootClasses: ['font-jetbrains', 'font-manrope', 'font-newsreader', 'font-playfair'],
        charset: 'UTF-8',
        viewport: 'width=device-width, initial-scale=1',
        theme: '#0e0b07',
        description,
        robots: path === '/no/such/page' ? 'noindex' : null,
        manifest: '/manifest.webmanifest',
        icon: '/veldrane-doc.png',
        touch: '/apple-touch-icon.png',
        capable: 'yes',
        appTitle: 'Veldrane',
        statusBar: 'black-translucent',
        fonts: 6,
        productSheet: product,
      });
      if (path === '/' || path === '/app') {
        expect(head.pictures).toEqual(['/veldrane-logo-text.png', '/veldrane-doc.png']);
      }
      for (const picture of head.pictures) expect((await fetch(base + picture!)).status).toBe(200);
      expect(errors.errors.filter((e) => !e.includes('404 (Not Found)') || path !== '/no/such/page')).toEqual(
        [],
      );
      await context.close();
    },
  );
});

describe('offline worker', () => {
  async function controlled(context: BrowserContext, path = '/app'): Promise<Page> {
    const page = await context.newPage();
    await page.goto(base + path, { waitUntil: 'load' });
    await page.waitForFunction(() => navigator.serviceWorker?.controller?.state === 'activated', null, {
      timeout: 30_000,
    });
    return page;
  }

  const cached = (page: Page, path: string) =>
    page.evaluate(async (p) => {
      const response = await (await caches.open('veldrane-v2')).match(p);
      return response ? { status: response.status, text: await response.text() } : null;
    }, path);

  it('opens /app with the network cut after one visit under the worker', async () => {
    const context = await browser.newContext();
    const page = await controlled(context);
    // The first load only installs the worker; this one passes through it.
    await page.reload({ waitUntil: 'networkidle' });
    expect(await page.evaluate(() => caches.keys())).toEqual(['veldrane-v2']);
    await context.setOffline(true);
    const errors = watchErrors(page);
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector(`${LIVE_FRAME} .stage .welcome h1`);
    expect(await page.title()).toBe('Veldrane · Tarnwick Lab');
    // Pictures and the latin fonts came from the cache as well.
    const offline = await page.evaluate(async () => {
      await document.fonts.ready;
      const mark = document.querySelector<HTMLImageElement>('.welcome img')!;
      await mark.decode().catch(() => undefined);
      return { mark: mark.naturalWidth, manrope: document.fonts.check('16px Manrope') };
    });
    expect(offline.mark).toBeGreaterThan(0);
    expect(offline.manrope).toBe(true);
    expect(errors.errors).toEqual([]);
    await context.close();
  });

  it('keeps the good copy when the network answers with an error, and never stores errors', async () => {
    const context = await browser.newContext();
    const page = await controlled(context);
    const get = (path: string) =>
      page.evaluate(async (p) => {
        const r = await fetch(p);
        return { status: r.status, text: (await r.text()).slice(0, 40) };
      }, path);

    const good = await get('/samples/welcome.md');
    expect(good).toEqual({ status: 200, text: expect.stringContaining('# Welcome to Veldrane') });
    await expect.poll(() => cached(page, '/samples/welcome.md'), { timeout: 10_000 }).not.toBeNull();

    failing.add('/samples/welcome.md');
    try {
      const before = seen.length;
      // Answered from the cache while the network fails behind it.
      expect(await get('/samples/welcome.md')).toEqual(good);
      await expect
        .poll(() => seen.slice(before).includes('GET /samples/welcome.md'), { timeout: 10_000 })
        .toBe(true);
      await page.waitForTimeout(200);
      expect(await cached(page, '/samples/welcome.md')).toMatchObject({ status: 200 });
      expect(await get('/samples/welcome.md')).toEqual(good);

      // Nothing cached yet: the error reaches the page and is not kept.
      failing.add('/icon-192.png');
      expect((await get('/icon-192.png')).status).toBe(503);
      await page.waitForTimeout(200);
      expect(await cached(page, '/icon-192.png')).toBeNull();
    } finally {
      failing.clear();
    }
    await context.close();
  });

  it('leaves requests other than same-origin GETs alone', async () => {
    const context = await browser.newContext();
    const page = await controlled(context);
    const other = await serveStatic();
    try {
      await page.evaluate(
        async ([post, foreign]) => {
          await fetch(post, { method: 'POST', body: 'x' }).catch(() => undefined);
          await fetch(foreign, { mode: 'no-cors' }).catch(() => undefined);
        },
        ['/manifest.webmanifest?posted', other.url + '/manifest.webmanifest'],
      );
      await page.waitForTimeout(200);
      const keys = await page.evaluate(async () =>
        (await (await caches.open('veldrane-v2')).keys()).map((r) => r.url),
      );
      expect(keys.some((k) => k.includes('?posted'))).toBe(false);
      expect(keys.some((k) => k.startsWith(other.url))).toBe(false);
    } finally {
      await other.close();
    }
    await context.close();
  });

  it('deletes caches of other names when it activates', async () => {
    const context = await browser.newContext();
    // A plain file of the site holds no page scripts, so no worker yet.
    const page = await context.newPage();
    await page.goto(base + '/manifest.webmanifest');
    await page.evaluate(async () => {
      await (await caches.open('veldrane-v1')).put('/old', new Response('old'));
    });
    expect(await page.evaluate(() => caches.keys())).toEqual(['veldrane-v1']);
    await page.goto(base + '/app', { waitUntil: 'load' });
    await page.waitForFunction(() => navigator.serviceWorker?.controller?.state === 'activated', null, {
      timeout: 30_000,
    });
    await expect
      .poll(() => page.evaluate(() => caches.keys()), { timeout: 10_000 })
      .not.toContain('veldrane-v1');
    await context.close();
  });

  it('stores the libraries a document may need when it installs, before a page asks for them', async () => {
    const context = await browser.newContext();
    const page = await controlled(context);
    // Never asked for by this page, yet stored: the diagram renderer and
    // the typesetter's fonts among them.
    const stored = async () =>
      page.evaluate(async () =>
        (await (await caches.open('veldrane-v2')).keys()).map((r) => new URL(r.url).pathname),
      );
    await expect
      .poll(
        async () =>
          (await stored()).filter((p) => /diagram-engine|KaTeX_Main-Regular|common-/.test(p)).length,
        {
          timeout: 30_000,
        },
      )
      .toBe(3);
    const loaded = await page.evaluate(() =>
      performance.getEntriesByType('resource').some((e) => e.name.includes('diagram-engine')),
    );
    expect(loaded).toBe(false);
    await context.close();
  });
});
