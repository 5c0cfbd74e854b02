// The side panel's file list: names in reading order (letter case aside,
// numbers by value), and every row reachable and operable from the keyboard.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const names = ['file10.md', 'file2.md', 'Beta.md', 'alpha.md', 'File1.md', 'notes 3.md', 'notes 20.md'];
const folder = { shelf: Object.fromEntries(names.map((n) => [n, `# ${n}\n`])) };
const rowNames = (page: Page) => page.locator('.file .nm').allTextContents();
const cursorRow = (page: Page) =>
  page.evaluate(() => {
    const list = document.querySelector('.filelist')!;
    const id = list.getAttribute('aria-activedescendant');
    const row = id ? document.getElementById(id) : null;
    return row ? (row.querySelector('.nm, .grp-t')?.textContent ?? '') : null;
  });

describe('side panel file list', () => {
  it('sorts names by reading order', async () => {
    const { page, context } = await openApp(rig, { prepare: folderPicker(folder) });
    await openFolderFromMenu(page, 'shelf');
    expect(await rowNames(page)).toEqual([
      'alpha.md',
      'Beta.md',
      'File1.md',
      'file2.md',
      'file10.md',
      'notes 3.md',
      'notes 20.md',
    ]);
    await context.close();
  });

  it('is a tree the keyboard walks, opens from and folds', async () => {
    const { page, context } = await openApp(rig, { prepare: folderPicker(folder) });
    await openFolderFromMenu(page, 'shelf');
    expect(await page.getAttribute('.filelist', 'role')).toBe('tree');
    // From the filter box, Tab reaches the list.
    await page.click('.search');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.classList.contains('filelist'))).toBe(true);
    // The keyboard starts on the open document.
    expect(await cursorRow(page)).toBe(await page.textContent('.file.on .nm'));

    const steps: Array<[string, string]> = [
      ['Home', 'shelf'],
      ['ArrowDown', 'alpha.md'],
      ['ArrowDown', 'Beta.md'],
      ['End', 'notes 20.md'],
      ['ArrowUp', 'notes 3.md'],
      ['Home', 'shelf'],
      ['ArrowUp', 'shelf'],
    ];
    for (const [key, row] of steps) {
      await page.keyboard.press(key);
      expect(await cursorRow(page), `after ${key}`).toBe(row);
    }
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.file.on:has-text("Beta.md")');
    await page.waitForSelector('.reader h1:text-is("Beta.md")');
    // The focus stays in the list, so the next file is one key away.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(' ');
    await page.waitForSelector('.file.on:has-text("File1.md")');

    // Left goes up to the folder, then folds it; Right unfolds it.
    await page.keyboard.press('ArrowLeft');
    expect(await cursorRow(page)).toBe('shelf');
    await page.keyboard.press('ArrowLeft');
    expect(await rowNames(page)).toEqual([]);
    expect(await page.getAttribute('.grp-name', 'aria-expanded')).toBe('false');
    await page.keyboard.press('ArrowRight');
    expect(await rowNames(page)).toHaveLength(names.length);
    await context.close();
  });
});
