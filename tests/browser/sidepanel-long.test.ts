// A folder long enough that the side panel draws only the rows in view: the
// list must still be as tall as every row, show the right rows wherever it is
// scrolled, and keep every row behaviour.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { folderPicker, openApp, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const count = 400;
const noteName = (i: number) => `note-${String(i).padStart(4, '0')}.md`;
const folder = Object.fromEntries(
  Array.from({ length: count }, (_, i) => [`part-${Math.floor(i / 100)}/${noteName(i)}`, `# Note ${i}\n`]),
);

// The list's box, and each drawn row with its box, in page coordinates.
const drawn = (page: Page) =>
  page.evaluate(() => {
    const list = document.querySelector('.filelist')!;
    const box = list.getBoundingClientRect();
    const rows = [...list.querySelectorAll('.file')].map((row) => {
      const r = row.getBoundingClientRect();
      return {
        name: row.querySelector('.nm')!.textContent,
        top: r.top,
        bottom: r.bottom,
        on: row.matches('.on'),
      };
    });
    const header = list.querySelector('.grp-name')?.getBoundingClientRect().height ?? null;
    return {
      top: box.top,
      bottom: box.bottom,
      scrollTop: list.scrollTop,
      scrollHeight: list.scrollHeight,
      clientHeight: list.clientHeight,
      header,
      rows,
    };
  });

const scrollListTo = (page: Page, top: number) =>
  page.evaluate(async (y) => {
    const list = document.querySelector('.filelist')!;
    list.scrollTop = y;
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  }, top);

describe('side panel with a long folder', () => {
  it(
    'draws the rows in view, scrolls through all of them and keeps the row behaviours',
    { timeout: 120_000 },
    async () => {
      const { page, context, errors } = await openApp(rig, { prepare: folderPicker({ big: folder }) });
      await page.click('.openmenu-btn');
      await page.click('.menu-item:has-text("Open folder")');
      await page.waitForSelector('.hint:has-text("Loaded 400 markdown files")', { timeout: 60_000 });
      await scrollListTo(page, 0);

      const top = await drawn(page);
      expect(await page.textContent('.grp-name .grp-count')).toBe(String(count));
      expect(top.rows.length).toBeGreaterThan(0);
      expect(top.rows.length).toBeLessThan(60);
      expect(top.rows.map((r) => r.name)).toEqual(top.rows.map((_, i) => noteName(i)));
      // As tall as a header and every row, with the list's own padding.
      const rowHeight = top.rows[1].top - top.rows[0].top;
      expect(top.scrollHeight).toBeGreaterThanOrEqual(top.header! + count * rowHeight);
      expect(top.scrollHeight).toBeLessThan(top.header! + count * rowHeight + 40);

      // Scrolled to the middle: the rows there, covering the whole view.
      await scrollListTo(page, Math.round(top.scrollHeight / 2));
      const middle = await drawn(page);
      expect(middle.rows[0].top).toBeLessThanOrEqual(middle.top);
      expect(middle.rows[middle.rows.length - 1].bottom).toBeGreaterThanOrEqual(middle.bottom);
      const firstIndex = Number(middle.rows[0].name!.slice(5, 9));
      expect(firstIndex).toBeGreaterThan(100);
      expect(middle.rows.map((r) => r.name)).toEqual(middle.rows.map((_, i) => noteName(firstIndex + i)));

      // A click opens the row, its tooltip is its path, its close button closes it alone.
      const inView = middle.rows.find((r) => r.top > middle.top + 100)!.name!;
      await page.click(`.file:has(.nm:text-is("${inView}"))`);
      expect(await page.textContent('.file.on .nm')).toBe(inView);
      const index = Number(inView.slice(5, 9));
      expect(await page.getAttribute('.file.on', 'data-tip')).toBe(
        `part-${Math.floor(index / 100)}/${inView}`,
      );
      const neighbour = noteName(index + 1);
      await page.hover(`.file:has(.nm:text-is("${neighbour}"))`);
      await page.click(`.file:has(.nm:text-is("${neighbour}")) .file-x`);
      await expect.poll(() => page.locator(`.file:has(.nm:text-is("${neighbour}"))`).count()).toBe(0);
      const after = (await drawn(page)).rows.map((r) => r.name);
      expect(after[after.indexOf(inView) + 1]).toBe(noteName(index + 2));
      expect(await page.textContent('.file.on .nm')).toBe(inView);

      // The end of the list is reachable and drawn.
      await scrollListTo(page, middle.scrollHeight);
      const end = await drawn(page);
      expect(end.rows[end.rows.length - 1].name).toBe(noteName(count - 1));
      expect(end.rows[end.rows.length - 1].bottom).toBeLessThanOrEqual(end.bottom);

      // A new document becomes active in "Drafts", above the folder: the list
      // scrolls up to show it.
      await page.keyboard.press('Control+n');
      await page.waitForSelector('.file.on:has(.nm:text-is("Untitled.md"))');
      const shown = await drawn(page);
      const active = shown.rows.find((r) => r.on)!;
      expect(active.top).toBeGreaterThanOrEqual(shown.top);
      expect(active.bottom).toBeLessThanOrEqual(shown.bottom);

      // Filtering and collapsing work on the whole list, not the rows drawn.
      await page.fill('.search', 'part-3/');
      expect(await page.textContent('.grp-name:has(.grp-t:text-is("big")) .grp-count')).toBe('100');
      expect(await page.locator('.file').count()).toBe(100);
      await page.fill('.search', '');
      await page.click('.grp-name:has(.grp-t:text-is("big")) .grp-t');
      expect(await page.locator('.file').count()).toBe(1);
      await page.click('.grp-name:has(.grp-t:text-is("big")) .grp-t');
      expect(await page.locator('.file').count()).toBeGreaterThan(1);
      expect(errors.errors).toEqual([]);
      await context.close();
    },
  );
});
