// The first screen the build writes into the page, painted before any module
// has run. It has to be the live frame's own first picture, stored
// preferences and a narrow window included, or the window jumps when the
// application takes over; and a key pressed while only the picture is on
// screen must still reach the application.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { LIVE_FRAME } from '../support/frame';
import { startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const PICTURE = '#app[data-first-screen]';
const LIVE = `${LIVE_FRAME} .main`;

// The frame as a person sees it and a script reads it: elements with their
// attributes in order of name, styles as the browser parsed them, and text;
// comments and the picture's own mark left out.
function frameShape(page: Page): Promise<string> {
  return page.evaluate(() => {
    const walk = (node: Node): string => {
      if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? '';
      if (!(node instanceof Element)) return '';
      const attrs = [...node.attributes]
        .filter((a) => a.name !== 'data-first-screen')
        .map((a) => `${a.name}="${a.name === 'style' ? (node as HTMLElement).style.cssText : a.value}"`)
        .sort()
        .join(' ');
      return `<${node.localName} ${attrs}>${[...node.childNodes].map(walk).join('')}</${node.localName}>`;
    };
    return walk(document.getElementById('app')!);
  });
}

async function open(prefs: Record<string, string>, width: number, modules: 'blocked' | 'held' | 'run') {
  const context = await rig.browser.newContext({ viewport: { width, height: 820 } });
  const page = await context.newPage();
  await page.addInitScript((stored) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  }, prefs);
  let release = () => {};
  if (modules === 'blocked') await page.route('**/static/*.js', (route) => route.abort());
  if (modules === 'held') {
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/static/*.js', async (route) => {
      await held;
      await route.continue();
    });
  }
  await page.goto(rig.server.url + '/app', { waitUntil: 'commit' });
  return { context, page, release };
}

// The picture is in the page as soon as the parser reaches it, but in line
// with the preferences and the window, and keeping early keys, only once
// first-screen.js after it has been fetched and run.
async function pictureShown(page: Page): Promise<void> {
  await page.waitForSelector(PICTURE);
  await page.waitForFunction(() => 'veldraneEarlyKeys' in window);
}

describe('the first screen in the page', () => {
  it.each([
    ['stored defaults', {}, 1280],
    ['a collapsed panel', { 'vlx-rail': '1' }, 1280],
    ['the Raw lens', { 'vlx-view': 'raw' }, 1280],
    ['a dark page', { 'vlx-doc': 'dark' }, 1280],
    ['a light page', { 'vlx-doc': 'light' }, 1280],
    ['a narrow window', {}, 700],
  ] as const)('is the live frame’s first picture with %s', async (_name, prefs, width) => {
    const before = await open(prefs, width, 'blocked');
    await pictureShown(before.page);
    const picture = await frameShape(before.page);
    await before.context.close();

    const after = await open(prefs, width, 'run');
    await after.page.waitForSelector(LIVE);
    const live = await frameShape(after.page);
    await after.context.close();

    expect(picture).toContain('class="welcome"');
    expect(picture).toBe(live);
  });

  it('hands a key pressed before the application listens over to it', async () => {
    const { context, page, release } = await open({}, 1280, 'held');
    await pictureShown(page);
    await page.keyboard.press('Control+n');
    release();
    await page.waitForSelector(LIVE);
    await page.waitForSelector('.file');
    expect(await page.locator('.file').count()).toBe(1);
    expect(await page.locator('.stage .welcome').count()).toBe(0);
    await context.close();
  });
});
