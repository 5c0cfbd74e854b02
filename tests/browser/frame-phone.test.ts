// The web app at a phone's size: the side panel lies over the document there,
// so it must go away again by touch, and a document chosen in it is shown
// instead of staying under the panel.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { folderPicker, openApp, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

// Real READMEs nobody here wrote.
const readme = (pkg: string) =>
  readFileSync(join(import.meta.dirname, '../../node_modules', pkg, 'README.md'), 'utf8');

// Whether the element's middle is inside the window and it is what a touch
// there reaches (nothing of the app lies over it).
const reachable = (page: Page, selector: string) =>
  page.evaluate((selector) => {
    const element = document.querySelector(selector);
    if (!element) return false;
    const rect = element.getBoundingClientRect();
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false;
    const hit = document.elementFromPoint(x, y);
    return !!hit && element.contains(hit);
  }, selector);

const reachableNth = (page: Page, selector: string, index: number) =>
  page.evaluate(
    ({ selector, index }) => {
      const element = document.querySelectorAll(selector)[index];
      const rect = element.getBoundingClientRect();
      if (rect.left < 0 || rect.top < 0 || rect.right > innerWidth || rect.bottom > innerHeight) return false;
      const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
      return !!hit && element.contains(hit);
    },
    { selector, index },
  );

it.each(['dark', 'light'])(
  'at a phone size in the %s page theme, the panel opens and closes by touch and shows the chosen document',
  async (theme) => {
    const { page, context, errors } = await openApp(rig, {
      width: 390,
      height: 844,
      init: new Function(`localStorage.setItem('vlx-doc', '${theme}')`) as () => void,
      prepare: folderPicker({ docs: { 'marked.md': readme('marked'), 'katex.md': readme('katex') } }),
    });
    try {
      await page.click('.mg-btn.ghost');
      expect(await page.locator('#app.collapsed').count()).toBe(1);
      await page.click('.rail-toggle');
      await expect.poll(() => page.locator('#app.collapsed').count()).toBe(0);
      await page.click('.openmenu-btn');
      await page.click('.menu-item:has-text("Open folder")');
      await page.waitForSelector('.file:has-text("marked.md")');
      // The open panel can be put away with the toggle it covered before.
      await page.waitForTimeout(400);
      expect(await reachable(page, '.rail-toggle')).toBe(true);
      await page.click('.rail-toggle');
      await expect.poll(() => page.locator('#app.collapsed').count()).toBe(1);
      // Opened again, a document chosen in it is shown, the panel away.
      await page.click('.rail-toggle');
      await page.waitForTimeout(400);
      await page.click('.file:has-text("katex.md")');
      await page.waitForSelector('.reader h1');
      await expect.poll(() => page.locator('#app.collapsed').count()).toBe(1);
      await page.waitForTimeout(400);
      expect(await reachable(page, '.reader h1')).toBe(true);
      expect(await reachable(page, '.actions-btn')).toBe(true);
      // The toolbar's controls that do not fit open in a row that lies
      // wholly inside the window, each control of it within reach.
      await page.click('.tools-more');
      await page.waitForSelector('.tools-overflow');
      const controls = await page.locator('.tools-overflow > button, .tools-overflow > * > button').count();
      expect(controls).toBeGreaterThan(3);
      for (let i = 0; i < controls; i++) {
        expect(
          await reachableNth(page, '.tools-overflow > button, .tools-overflow > * > button', i),
          `control ${i}`,
        ).toBe(true);
      }
      expect(errors.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    } finally {
      await context.close();
    }
  },
);

it('in the narrowest desktop window, the word count stays one line inside the top bar', async () => {
  const { page, context } = await openApp(rig, {
    width: 740,
    height: 700,
    prepare: folderPicker({ docs: { 'marked.md': readme('marked') } }),
  });
  try {
    await page.click('.openmenu-btn');
    await page.click('.menu-item:has-text("Open folder")');
    await page.click('.file:has-text("marked.md")');
    await page.waitForSelector('.doc-title .s');
    const box = await page.evaluate(() => {
      const stats = document.querySelector('.doc-title .s')!.getBoundingClientRect();
      const bar = document.querySelector('.topbar')!.getBoundingClientRect();
      return { height: stats.height, bottom: stats.bottom, barBottom: bar.bottom };
    });
    expect(box.height).toBeLessThan(20);
    expect(box.bottom).toBeLessThanOrEqual(box.barBottom);
  } finally {
    await context.close();
  }
});
