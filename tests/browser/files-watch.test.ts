// Another program changing the files of an open folder in the web app, with
// no Refresh: a clean document reloads, an edited one keeps its edits under
// the bar (whose Keep mine leaves the save to ask), and a deleted one stays
// open, marked, until Save writes it again. Once with the engine's file-system
// observer where it has one, and once with the periodic look that stands in
// for it elsewhere.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

// Another program: straight to the origin-private files the folder's handle
// stands for.
const writeOutside = (page: Page, name: string, text: string) =>
  page.evaluate(
    async ([n, t]) => {
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('notes');
      const out = await (await dir.getFileHandle(n, { create: true })).createWritable();
      await out.write(t);
      await out.close();
    },
    [name, text],
  );

const removeOutside = (page: Page, name: string) =>
  page.evaluate(async (n) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('notes');
    await dir.removeEntry(n);
  }, name);

const readDisk = (page: Page, name: string) =>
  page.evaluate(async (n) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('notes');
    try {
      return await (await (await dir.getFileHandle(n)).getFile()).text();
    } catch {
      return null;
    }
  }, name);

const readerHas = (page: Page, text: string) =>
  page.waitForFunction((t) => document.querySelector('.content.reader')?.textContent?.includes(t), text, {
    timeout: 15_000,
  });

// The bar in both page themes, at a desktop width (with Compare open) and
// at a phone's, for looking at.
async function pictures(page: Page): Promise<void> {
  const shot = (name: string) => page.screenshot({ path: `test-results/files-watch-${name}.png` });
  // The page's colours ease over a quarter second.
  const theme = async () => {
    await page.click('.theme-toggle');
    await page.waitForTimeout(400);
  };
  // The side panel folded away on a phone, as a narrow start does (folded
  // and unfolded at the desktop width, where its toggle shows).
  const phone = async (on: boolean) => {
    if (on) await page.click('.rail-toggle');
    await page.setViewportSize(on ? { width: 390, height: 844 } : { width: 1280, height: 820 });
    if (!on) await page.click('.rail-toggle');
    await page.waitForTimeout(400);
  };
  await page.click('.outside-bar button:text-is("Compare")');
  await page.waitForSelector('.outside-compare');
  await shot('chromium-desktop-a');
  await theme();
  await shot('chromium-desktop-b');
  await phone(true);
  await shot('chromium-phone-b');
  await phone(false);
  await theme();
  await phone(true);
  await shot('chromium-phone-a');
  await phone(false);
  await page.click('.outside-bar button:text-is("Compare")');
}

const ways = [
  { way: 'observer', init: undefined },
  // The periodic look: the observer taken away before the app starts.
  {
    way: 'periodic look',
    init: () => {
      delete (globalThis as { FileSystemObserver?: unknown }).FileSystemObserver;
    },
  },
];

describe.each(ways)('outside changes in the web app, by $way', ({ way, init }) => {
  it('reloads a clean document, puts the bar over an edited one and keeps a deleted one open', async () => {
    const { page, context, errors } = await openApp(rig, {
      ...(init && { init }),
      prepare: folderPicker({ notes: { 'a.md': '# A\n\nOld text.\n', 'b.md': '# B\n\nBee.\n' } }),
    });
    try {
      if (way === 'observer' && !(await page.evaluate(() => 'FileSystemObserver' in globalThis)))
        console.warn('this Chromium has no FileSystemObserver; both runs use the periodic look');
      await openFolderFromMenu(page, 'notes');
      await page.click('.file[data-tip="a.md"]');
      await readerHas(page, 'Old text.');
      // The caret after "Old": it stays that far into the text.
      await page.click('.content.reader p');
      await page.keyboard.press('Home');
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');

      await writeOutside(page, 'a.md', '# A\n\nNew text from another program.\n');
      await readerHas(page, 'New text from another program.');
      expect(await page.locator('.outside-bar').count()).toBe(0);
      expect(
        await page.evaluate(() => {
          const selection = document.getSelection()!;
          const node = selection.focusNode;
          return [
            !!node?.parentElement?.closest('.content.reader p'),
            node?.textContent?.slice(0, selection.focusOffset),
          ];
        }),
      ).toEqual([true, 'New']);

      // A new file shows without a refresh.
      await writeOutside(page, 'c.md', '# C\n');
      await page.waitForSelector('.file[data-tip="c.md"]', { timeout: 15_000 });

      // Edited here, then changed outside: the edits stay, the bar shows.
      await page.click('.content.reader p');
      await page.keyboard.press('End');
      await page.keyboard.type(' Mine.');
      await page.waitForSelector('.file.on.dirty');
      await writeOutside(page, 'a.md', '# A\n\nChanged outside again.\n');
      await page.waitForSelector('.outside-bar', { timeout: 15_000 });
      expect(await page.textContent('.outside-bar')).toContain('a.md was changed on disk by another program');
      expect(await page.textContent('.content.reader')).toContain('program. Mine.');
      if (way === 'observer') await pictures(page);
      await page.click('.outside-bar button:text-is("Keep mine")');
      await page.waitForSelector('.outside-bar', { state: 'detached' });
      await page.keyboard.press('Control+s');
      await page.waitForSelector('.confirm-card');
      expect(await page.textContent('.confirm-card .confirm-title')).toBe('File changed on disk');
      await page.click('.confirm-card button:text-is("Cancel")');
      expect(await readDisk(page, 'a.md')).toBe('# A\n\nChanged outside again.\n');

      // The document being read loses its file: it stays, marked, and Save
      // writes the file again.
      await page.click('.file[data-tip="b.md"]');
      await readerHas(page, 'Bee.');
      await removeOutside(page, 'b.md');
      await page.waitForSelector('.outside-bar[data-kind="deleted"]', { timeout: 15_000 });
      expect(await page.textContent('.outside-bar')).toContain('b.md was deleted on disk');
      expect(await page.locator('.file[data-tip="b.md"]').count()).toBe(1);
      await page.click('.outside-bar button:text-is("Save")');
      await page.waitForSelector('.outside-bar', { state: 'detached' });
      expect(await readDisk(page, 'b.md')).toBe('# B\n\nBee.\n');
      expect(errors.errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe.each(ways)('a file opened on its own in the web app, by $way', ({ init }) => {
  it('reloads when another program changes it, and keeps edits under the bar', async () => {
    const { page, context, errors } = await openApp(rig, {
      ...(init && { init }),
      prepare: async (p) => {
        await p.addInitScript(() => {
          Object.defineProperty(window, 'showOpenFilePicker', {
            configurable: true,
            value: async () => {
              const root = await navigator.storage.getDirectory();
              const dir = await root.getDirectoryHandle('notes', { create: true });
              const file = await dir.getFileHandle('a.md', { create: true });
              const out = await file.createWritable();
              await out.write('# Loose\n\nOld loose text.\n');
              await out.close();
              return [file];
            },
          });
        });
      },
    });
    try {
      await page.click('.openmenu-btn');
      await page.click('.menu-item:has-text("Open file")');
      await readerHas(page, 'Old loose text.');
      await writeOutside(page, 'a.md', '# Loose\n\nNew loose text, longer.\n');
      await readerHas(page, 'New loose text, longer.');

      await page.click('.content.reader p');
      await page.keyboard.press('End');
      await page.keyboard.type(' Mine.');
      await page.waitForSelector('.file.on.dirty');
      await writeOutside(page, 'a.md', '# Loose\n\nNewer loose text.\n');
      await page.waitForSelector('.outside-bar', { timeout: 15_000 });
      expect(await page.textContent('.content.reader')).toContain('New loose text, longer. Mine.');
      // Keep mine: the bar stays away until the file changes again.
      await page.click('.outside-bar button:text-is("Keep mine")');
      await page.waitForTimeout(5000);
      expect(await page.locator('.outside-bar').count()).toBe(0);
      expect(errors.errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
