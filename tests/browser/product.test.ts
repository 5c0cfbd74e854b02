// The product page at /splash in real Chromium: the mock-up's motion and
// stillness, the download pop-up, the app switcher's scroll lock, and the
// narrow layout.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium, watchErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';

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

async function open(
  options: { width?: number; reducedMotion?: 'reduce' | 'no-preference' } = {},
): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1280, height: 860 },
    reducedMotion: options.reducedMotion ?? 'no-preference',
  });
  const page = await context.newPage();
  await page.goto(server.url + '/splash', { waitUntil: 'load' });
  await page.waitForSelector('main.product .browser');
  return { context, page };
}

const mockup = (page: Page) =>
  page.evaluate(() => {
    const win = document.querySelector<HTMLElement>('.browser')!;
    return {
      classes: win.className,
      transform: getComputedStyle(win).transform,
      heading: document.querySelector('.m-h1')!.textContent,
      body: getComputedStyle(document.querySelector('.m-body')!).opacity,
    };
  });

describe('demo mock-up', () => {
  it('plays its scene, tilted, when motion is welcome', async () => {
    const { context, page } = await open();
    const errors = watchErrors(page);
    await expect.poll(async () => (await mockup(page)).heading, { timeout: 8000 }).toBe('Type & Voice');
    await expect.poll(async () => (await mockup(page)).classes, { timeout: 8000 }).toContain('body-in');
    const state = await mockup(page);
    expect(state.classes).toMatch(/^browser is-animated/);
    expect(state.transform).not.toBe('none');
    expect(errors.errors).toEqual([]);
    await context.close();
  });

  it('stays still and untilted under reduced motion', async () => {
    const { context, page } = await open({ reducedMotion: 'reduce' });
    await page.waitForTimeout(2000);
    expect(await mockup(page)).toEqual({ classes: 'browser', transform: 'none', heading: '', body: '0' });
    await context.close();
  });
});

describe('calls to action', () => {
  it('shows the download pop-up on hover, offers the Linux package and keeps the others inert', async () => {
    const { context, page } = await open();
    const pop = page.locator('.hero .dl-pop');
    const shown = () => pop.evaluate((el) => getComputedStyle(el).visibility === 'visible');
    expect(await shown()).toBe(false);
    await page.hover('.hero .dl-menu .btn.ghost');
    await expect.poll(shown).toBe(true);
    // The pointer can travel from the button onto the pop-up.
    await page.hover('.hero .dl-item >> nth=0');
    expect(await shown()).toBe(true);

    const linux = page.locator('.hero .dl-item').first();
    expect(await linux.textContent()).toBe('Linux.deb · x86-64');
    expect(await linux.getAttribute('href')).toMatch(/^\/downloads\/veldrane[^/]*\.deb$/);
    expect(await linux.getAttribute('download')).not.toBeNull();

    for (const name of ['macOS', 'Windows']) {
      const entry = page.locator('.hero .dl-item', { hasText: name });
      expect(await entry.getAttribute('aria-disabled')).toBe('true');
      expect(await entry.getAttribute('href')).toBeNull();
      expect(await entry.evaluate((el) => getComputedStyle(el).cursor)).toBe('not-allowed');
      await entry.click({ force: true }); // aria-disabled makes the click wait for ever otherwise
      expect(page.url()).toBe(server.url + '/splash');
    }

    await page.mouse.move(5, 5);
    await expect.poll(shown).toBe(false);
    const button = page.locator('.hero .dl-menu .btn.ghost');
    await button.click();
    expect(await button.getAttribute('aria-expanded')).toBe('true');
    await page.mouse.move(5, 5);
    await page.waitForTimeout(250);
    expect(await shown()).toBe(true);
    await button.click();
    expect(await button.getAttribute('aria-expanded')).toBe('false');
    expect(await page.locator('.cta-row').count()).toBe(2);
    await context.close();
  });

  it('opens the first question, and the newsletter form goes nowhere', async () => {
    const { context, page } = await open();
    expect(
      await page.$$eval('.questions .faq', (all) => all.map((d) => (d as HTMLDetailsElement).open)),
    ).toEqual([true, false, false, false, false]);
    await page.fill('input[aria-label="Email address"]', 'reader@example.com');
    await page.click('.newsletter button');
    await page.waitForTimeout(200);
    expect(page.url()).toBe(server.url + '/splash');
    await context.close();
  });
});

describe('app switcher', () => {
  it('holds the page still while open and gives scrolling back when closed', async () => {
    const { context, page } = await open();
    const overflow = () =>
      page.evaluate(() => [
        document.body.style.overflow,
        document.querySelector<HTMLElement>('main.product')!.style.overflow,
      ]);
    const scrolled = () => page.evaluate(() => document.querySelector('main.product')!.scrollTop);
    expect(await overflow()).toEqual(['', '']);

    for (const close of ['Escape', 'backdrop', 'button'] as const) {
      await page.click('button[aria-label="App switcher"]');
      await page.waitForSelector('.sw-panel');
      expect(await overflow()).toEqual(['hidden', 'hidden']);
      await page.mouse.move(640, 700);
      await page.mouse.wheel(0, 600);
      await page.waitForTimeout(150);
      expect(await scrolled()).toBe(0);
      if (close === 'Escape') await page.keyboard.press('Escape');
      if (close === 'backdrop') await page.mouse.click(40, 800);
      if (close === 'button') await page.click('.sw-close');
      await page.waitForSelector('.sw-panel', { state: 'detached' });
      expect(await overflow(), close).toEqual(['', '']);
    }
    await page.mouse.wheel(0, 600);
    await expect.poll(scrolled).toBeGreaterThan(0);

    await page.click('button[aria-label="App switcher"]');
    const here = page.locator('.sw-tile', { hasText: 'Here' });
    expect(await here.getAttribute('href')).toBe('/app');
    const soon = page.locator('.sw-tile.is-disabled');
    expect(await soon.count()).toBeGreaterThan(0);
    expect(await soon.first().getAttribute('aria-disabled')).toBe('true');
    expect(await soon.first().textContent()).toContain('Soon');
    await context.close();
  });
});

describe('narrow windows', () => {
  it.each([
    [760, true],
    [761, false],
  ])('at %i px the mock-up and grids fold: %s', async (width, narrow) => {
    const { context, page } = await open({ width });
    const layout = await page.evaluate(() => {
      const css = (sel: string) => getComputedStyle(document.querySelector(sel)!);
      return {
        rail: css('.m-rail').display,
        tilt: css('.browser').transform === 'none' ? 'flat' : 'tilted',
        features: css('.feat-grid').gridTemplateColumns.split(' ').length,
        nav: css('.product .nav').display,
        heroTop: css('.product .hero').paddingTop,
      };
    });
    expect(layout).toEqual(
      narrow
        ? { rail: 'none', tilt: 'flat', features: 1, nav: 'grid', heroTop: '30px' }
        : { rail: 'flex', tilt: 'tilted', features: 2, nav: 'flex', heroTop: '64px' },
    );
    if (narrow) {
      await page.click('button[aria-label="App switcher"]');
      // Measured at rest, after its entrance.
      await page.waitForFunction(() => document.querySelector('.sw-panel')?.getAnimations().length === 0);
      const box = await page.locator('.sw-panel').boundingBox();
      expect(box).toMatchObject({ x: 14, y: 112, width: width - 28 });
    }
    await context.close();
  });
});
