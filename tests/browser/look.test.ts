// The style sheet and the typefaces in real Chromium: what a wrong rule
// would break without any error (a font that never loads, a theme that
// leaks into the chrome, a breakpoint one pixel off, a printout with the
// whole app in it).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium, watchErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';
import { LIVE_FRAME } from '../support/frame';

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await serveStatic();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Opened {
  context: BrowserContext;
  page: Page;
}

async function open(
  path: string,
  options: { width?: number; height?: number; reducedMotion?: 'reduce' | 'no-preference' } = {},
): Promise<Opened> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 820 },
    reducedMotion: options.reducedMotion ?? 'no-preference',
  });
  const page = await context.newPage();
  await page.goto(server.url + path, { waitUntil: 'load' });
  return { context, page };
}

// A new, empty document, so the toolbar and a themed stage are on screen.
async function startDocument(page: Page): Promise<void> {
  await page.waitForSelector(`${LIVE_FRAME} .main`);
  await page.keyboard.press('Control+n');
  await page.waitForSelector('.subbar');
}

const rootVar = (page: Page, name: string) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

describe('typefaces', () => {
  it('exposes the four families with metric-matched fallbacks and loads the web faces', async () => {
    const { context, page } = await open('/app');
    const errors = watchErrors(page);
    expect(await rootVar(page, '--font-manrope')).toBe('"Manrope", "Manrope Fallback"');
    expect(await rootVar(page, '--font-playfair')).toBe('"Playfair Display", "Playfair Display Fallback"');
    expect(await rootVar(page, '--font-newsreader')).toBe('"Newsreader", "Newsreader Fallback"');
    expect(await rootVar(page, '--font-jetbrains')).toBe('"JetBrains Mono", "JetBrains Mono Fallback"');

    const fallbacks = await page.evaluate(() =>
      [...document.fonts]
        .filter((f) => f.family.endsWith('Fallback'))
        // sizeAdjust is missing from this TypeScript's FontFace type.
        .map((f) => {
          const face = f as FontFace & { sizeAdjust: string };
          return [f.family, f.ascentOverride, f.descentOverride, f.lineGapOverride, face.sizeAdjust].join(
            ' ',
          );
        }),
    );
    expect(fallbacks.sort()).toEqual([
      'JetBrains Mono Fallback 75.79% 22.29% 0% 134.59%',
      'Manrope Fallback 103.31% 29.07% 0% 103.19%',
      'Newsreader Fallback 69.68% 25.12% 0% 105.48%',
      'Playfair Display Fallback 97.25% 22.56% 0% 111.26%',
    ]);

    // Every web face swaps, and the interface text really is set in Manrope.
    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      const web = [...document.fonts].filter((f) => !f.family.endsWith('Fallback'));
      return {
        count: web.length,
        swap: web.every((f) => f.display === 'swap'),
        body: getComputedStyle(document.body).fontFamily,
        manrope: document.fonts.check('600 14px Manrope'),
        playfair: await document.fonts
          .load('italic 500 30px "Playfair Display"', 'Your')
          .then((l) => l.length),
      };
    });
    expect(faces.count).toBe(26);
    expect(faces.swap).toBe(true);
    expect(faces.body).toMatch(/^"?Manrope"?, "Manrope Fallback"/);
    expect(faces.manrope).toBe(true);
    expect(faces.playfair).toBeGreaterThan(0);
    expect(errors.errors).toEqual([]);
    await context.close();
  });

  it('preloads exactly the six latin files that the font sheet uses', async () => {
    const { context, page } = await open('/app');
    const { preloads, sheetUrls } = await page.evaluate(() => {
      const preloads = [...document.querySelectorAll<HTMLLinkElement>('link[rel="preload"][as="font"]')].map(
        (l) => ({ href: l.href, type: l.type, crossOrigin: l.crossOrigin }),
      );
      const sheetUrls = new Set<string>();
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (rule instanceof CSSFontFaceRule) {
            const src = rule.style.getPropertyValue('src');
            const url = /url\("?([^")]+)"?\)/.exec(src)?.[1];
            if (url) sheetUrls.add(new URL(url, sheet.href ?? location.href).href);
          }
        }
      }
      return { preloads, sheetUrls: [...sheetUrls] };
    });
    expect(preloads).toHaveLength(6);
    for (const p of preloads) {
      expect(p.type).toBe('font/woff2');
      expect(p.crossOrigin).toBe('anonymous');
      expect(p.href).toMatch(/-latin-wght-(normal|italic)-[^/]+\.woff2$/);
      // A preload that the sheet does not use is fetched twice.
      expect(sheetUrls).toContain(p.href);
    }
    expect(sheetUrls).toHaveLength(26);
    await context.close();
  });
});

describe('page themes', () => {
  it('recolours only the stage; the panel, bars and menus keep their colours', async () => {
    const { context, page } = await open('/app');
    await startDocument(page);
    const sample = () =>
      page.evaluate(() => {
        const stage = document.querySelector<HTMLElement>('.stage')!;
        // A rendered heading and paragraph read the page's document tokens.
        let probe = stage.querySelector<HTMLElement>('.look-probe');
        if (!probe) {
          probe = document.createElement('div');
          probe.className = 'reader look-probe';
          probe.innerHTML = '<h1>Title</h1><p>Body <code>x</code></p>';
          stage.append(probe);
        }
        const css = (sel: string, prop: string) =>
          getComputedStyle(document.querySelector(sel)!).getPropertyValue(prop);
        return {
          theme: stage.dataset.doc,
          stage: css('.stage', 'background-color'),
          h1: css('.look-probe h1', 'color'),
          p: css('.look-probe p', 'color'),
          code: css('.look-probe code', 'background-color'),
          rail: css('.rail', 'background-color'),
          railText: css('.rail .search', 'color'),
          topbar: css('.topbar', 'color'),
          subbar: css('.subbar', 'border-bottom-color'),
          main: css('.main', 'background-color'),
        };
      });
    await page.waitForTimeout(350); // the stage fades from the welcome screen's dark
    const first = await sample();
    await page.click('.theme-toggle');
    await page.waitForFunction(
      (t) => document.querySelector<HTMLElement>('.stage')?.dataset.doc !== t,
      first.theme,
    );
    await page.waitForTimeout(350); // the 0.25 s background transition
    const second = await sample();

    const light = first.theme === 'light' ? first : second;
    const dark = first.theme === 'light' ? second : first;
    expect(light.stage).toBe('rgb(244, 238, 225)');
    expect(dark.stage).toBe('rgb(14, 11, 7)');
    expect(light.h1).toBe('rgb(27, 20, 13)');
    expect(dark.h1).toBe('rgb(246, 239, 225)');
    expect(light.p).toBe('rgb(53, 43, 32)');
    expect(dark.p).toBe('rgb(207, 195, 172)');
    expect(light.code).not.toBe(dark.code);
    for (const key of ['rail', 'railText', 'topbar', 'subbar', 'main'] as const) {
      expect(second[key], key).toBe(first[key]);
    }
    expect(
      await page.evaluate(() => getComputedStyle(document.querySelector('.stage')!).transitionDuration),
    ).toBe('0.25s');
    await context.close();
  });

  it('keeps the welcome screen dark on a light page', async () => {
    const { context, page } = await open('/app');
    await page.evaluate(() => localStorage.setItem('vlx-doc', 'light'));
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector(`${LIVE_FRAME} .stage .welcome`);
    const colours = await page.evaluate(() => ({
      theme: document.querySelector<HTMLElement>('.stage')!.dataset.doc,
      stage: getComputedStyle(document.querySelector('.stage')!).backgroundColor,
      welcome: getComputedStyle(document.querySelector('.welcome')!).backgroundColor,
    }));
    expect(colours).toEqual({ theme: 'light', stage: 'rgb(14, 11, 7)', welcome: 'rgb(14, 11, 7)' });
    await context.close();
  });
});

describe('layout', () => {
  it.each([
    [720, true],
    [721, false],
  ])('a %i px window gets the narrow layout: %s', async (width, narrow) => {
    const { context, page } = await open('/app', { width });
    await page.waitForSelector(`${LIVE_FRAME} .main`);
    const layout = await page.evaluate(() => {
      const css = (sel: string) => getComputedStyle(document.querySelector(sel)!);
      return {
        rail: css('.rail').position,
        railZ: css('.rail').zIndex,
        topbar: css('.topbar').height,
        lens: css('.lens').width,
        page: document.scrollingElement!.scrollHeight <= innerHeight,
      };
    });
    expect(layout).toEqual(
      narrow
        ? { rail: 'absolute', railZ: '55', topbar: '60px', lens: '150px', page: true }
        : { rail: 'static', railZ: 'auto', topbar: '72px', lens: '228px', page: true },
    );
    await context.close();
  });

  it('prints only the print root, on white, whatever the lens or theme', async () => {
    const { context, page } = await open('/app');
    await startDocument(page);
    await page.evaluate(() => {
      const root = document.getElementById('printRoot')!;
      root.innerHTML = '<h1 class="pt-title">Notes</h1><p>Printed text</p><pre><code>x</code></pre>';
    });
    expect(await page.evaluate(() => getComputedStyle(document.getElementById('printRoot')!).display)).toBe(
      'none',
    );
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => {
      const shown = (el: Element | null) => !!el && getComputedStyle(el).display !== 'none';
      const root = document.getElementById('printRoot')!;
      return {
        app: shown(document.getElementById('app')),
        toast: shown(document.querySelector('.hint')),
        root: shown(root),
        body: getComputedStyle(document.body).backgroundColor,
        title: getComputedStyle(root.querySelector('.pt-title')!).borderBottom,
        text: getComputedStyle(root.querySelector('p')!).color,
        font: getComputedStyle(root).fontFamily,
        pre: getComputedStyle(root.querySelector('pre')!).backgroundColor,
      };
    });
    expect(printed).toEqual({
      app: false,
      toast: false,
      root: true,
      body: 'rgb(255, 255, 255)',
      title: '2px solid rgb(204, 204, 204)',
      text: 'rgb(34, 34, 34)',
      font: 'Georgia, "Times New Roman", serif',
      pre: 'rgb(245, 244, 240)',
    });
    const pdf = await page.pdf({ format: 'A4' });
    expect(pdf.subarray(0, 5).toString()).toBe('%PDF-');
    await context.close();
  });

  it('cuts every animation to nothing under reduced motion, About not animated at all', async () => {
    const { context, page } = await open('/app', { reducedMotion: 'reduce' });
    await page.waitForSelector('.rail-foot');
    await page.click('.rail-foot');
    await page.waitForSelector('.about-card');
    const motion = await page.evaluate(() => {
      const css = (sel: string) => getComputedStyle(document.querySelector(sel)!);
      return {
        rail: css('.rail').transitionDuration.split(', ')[0],
        glide: css('.glide').transitionDuration,
        aboutCard: css('.about-card').animationName,
        aboutScrim: css('.about-scrim').animationName,
      };
    });
    expect(motion).toEqual({ rail: '1e-06s', glide: '1e-06s', aboutCard: 'none', aboutScrim: 'none' });
    await page.keyboard.press('Escape');
    await page.click('.openmenu-btn');
    expect(
      await page.evaluate(() => {
        const menu = getComputedStyle(document.querySelector('.menu')!);
        return [menu.animationName, menu.animationDuration];
      }),
    ).toEqual(['vlx-menu', '1e-06s']);
    await context.close();
  });
});

describe('file rows and find', () => {
  it('draws clean, active and dirty marks and tints find matches without recolouring text', async () => {
    const { context, page } = await open('/app');
    await startDocument(page);
    const marks = await page.evaluate(() => {
      const list = document.querySelector('.filelist')!;
      const row = (extra: string) => {
        const el = document.createElement('div');
        el.className = `file ${extra}`;
        el.innerHTML = '<span class="dot"></span><span class="nm">x.md</span>';
        list.append(el);
        const dot = getComputedStyle(el.querySelector('.dot')!);
        return {
          radius: dot.borderRadius,
          opacity: dot.opacity,
          bg: dot.backgroundColor,
          glow: dot.boxShadow,
        };
      };
      const findRule = [...document.styleSheets]
        .flatMap((s) => [...s.cssRules])
        .find((r) => r.cssText.startsWith('::highlight(vlx-find)'));
      return { clean: row(''), active: row('on'), dirty: row('dirty'), find: findRule?.cssText ?? '' };
    });
    expect(marks.clean).toMatchObject({ radius: '2px', opacity: '0.55', bg: 'rgb(156, 131, 80)' });
    expect(marks.active).toMatchObject({ radius: '2px', opacity: '1', bg: 'rgb(227, 196, 134)' });
    expect(marks.dirty).toMatchObject({ radius: '50%', opacity: '1', bg: 'rgb(227, 196, 134)' });
    expect(marks.dirty.glow).toContain('7px');
    expect(marks.find).toContain('background-color: rgba(227, 196, 134, 0.35)');
    expect(marks.find).not.toMatch(/[^-]color:/);
    await context.close();
  });
});
