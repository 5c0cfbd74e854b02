// A folder refreshed after another program changed one of its files, in the
// web app: the editor shows what is on disk, and a document edited here keeps
// the user's text and asks before its save replaces the other version.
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

// Another program writing the file: straight to the origin-private file that
// the folder's handle stands for.
const writeOutside = (page: Page, text: string) =>
  page.evaluate(async (t) => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('notes');
    const out = await (await dir.getFileHandle('a.md')).createWritable();
    await out.write(t);
    await out.close();
  }, text);

const readDisk = (page: Page) =>
  page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('notes');
    return (await (await dir.getFileHandle('a.md')).getFile()).text();
  });

describe('refresh after an outside change', () => {
  it('shows the new text of a clean document and keeps an edited one, whose save then asks', async () => {
    const { page, context } = await openApp(rig, {
      prepare: folderPicker({ notes: { 'a.md': '# A\n\nOld text.\n', 'b.md': 'b' } }),
    });
    try {
      await openFolderFromMenu(page, 'notes');
      await page.click('.file[data-tip="a.md"]');
      await page.waitForFunction(() =>
        document.querySelector('.content.reader')?.textContent?.includes('Old text.'),
      );

      await writeOutside(page, '# A\n\nNew text from another program.\n');
      await page.click('[aria-label="Refresh notes"]');
      await page.waitForFunction(() =>
        document.querySelector('.content.reader')?.textContent?.includes('New text from another program.'),
      );

      // Typed here, then changed outside again and refreshed.
      await page.click('.content.reader p');
      await page.keyboard.press('End');
      await page.keyboard.type(' Mine.');
      await page.click('.file[data-tip="b.md"]');
      await page.click('.file[data-tip="a.md"]');
      await page.waitForSelector('.file[data-tip="a.md"].dirty');
      await writeOutside(page, '# A\n\nChanged outside again.\n');
      await page.click('[aria-label="Refresh notes"]');
      await page.waitForFunction(() =>
        window.document.querySelector('.hint')?.textContent?.includes('Refreshed'),
      );
      expect(await page.textContent('.content.reader')).toContain('program. Mine.');

      await page.keyboard.press('Control+s');
      await page.waitForSelector('.confirm-card');
      expect(await page.textContent('.confirm-card .confirm-title')).toBe('File changed on disk');
      await page.click('.confirm-card button:text-is("Cancel")');
      expect(await readDisk(page)).toBe('# A\n\nChanged outside again.\n');
    } finally {
      await context.close();
    }
  });
});
