// Unsaved work in the web app survives its tab being closed without a
// word (a crash, a killed browser): the edits are journaled in IndexedDB and
// come back on the next visit, into the reopened folder's document or, for a
// draft, under Recovered, until they are saved.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  folderPicker,
  newDocument,
  openApp,
  openFolderFromMenu,
  startRig,
  stopRig,
  type FrameRig,
} from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const journalTexts = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<string[]>((resolve) => {
        const open = indexedDB.open('vlx-journal', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('entries', { keyPath: 'key' });
        open.onsuccess = () => {
          const all = open.result.transaction('entries').objectStore('entries').getAll();
          all.onsuccess = () => {
            open.result.close();
            resolve((all.result as { text: string }[]).map((e) => e.text));
          };
        };
      }),
  );

async function until(page: Page, probe: (texts: string[]) => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 10_000;
  while (!probe(await journalTexts(page))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(100);
  }
}

const readDisk = (page: Page) =>
  page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const dir = await root.getDirectoryHandle('notes');
    return (await (await dir.getFileHandle('a.md')).getFile()).text();
  });

async function typeAtEndOfRaw(page: Page, text: string): Promise<void> {
  await page.click('.lens .seg:nth-of-type(2)');
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

const rawText = (page: Page) =>
  page.evaluate(() => (document.querySelector('#editor') as unknown as { value: string }).value);

describe('recovery journal in the web app', () => {
  it('brings back edits after the tab is gone, into the reopened folder, until saved', async () => {
    const original = '# A\r\n\r\nÉté text.\r\n';
    const first = await openApp(rig, { prepare: folderPicker({ notes: { 'a.md': original, 'b.md': 'b' } }) });
    const { context } = first;
    try {
      await openFolderFromMenu(first.page, 'notes');
      await first.page.click('.file[data-tip="a.md"]');
      await typeAtEndOfRaw(first.page, 'Typed before the crash.');
      const expected = original + 'Typed before the crash.';
      await until(first.page, (t) => t.includes(expected), 'the journal entry');
      // Gone without its unload handlers, as a crash or a killed browser.
      await first.page.close({ runBeforeUnload: false });

      const { page } = await openApp(rig, { context });
      await page.waitForFunction(() => document.querySelector('.hint')?.textContent?.includes('Recovered 1'));
      await page.waitForSelector('.file.dirty.recovered[data-tip^="a.md"]');
      await page.click('.file[data-tip^="a.md"]');
      await page.click('.lens .seg:nth-of-type(2)');
      expect(await rawText(page)).toBe(expected);
      expect(await page.locator('.grp-t:text-is("Recovered")').count()).toBe(0);

      await page.keyboard.press('Control+s');
      await page.waitForSelector('.file[data-tip="a.md"]:not(.dirty)');
      expect(await readDisk(page)).toBe(expected);
      await until(page, (t) => t.length === 0, 'the saved entry to go');
    } finally {
      await context.close();
    }
  });

  it('moves recovered edits into their folder when it is opened after the start', async () => {
    const files = { notes: { 'a.md': '# A\n\nOld.\n' } };
    const first = await openApp(rig, { prepare: folderPicker(files) });
    const { context } = first;
    try {
      await openFolderFromMenu(first.page, 'notes');
      await first.page.click('.file[data-tip="a.md"]');
      await typeAtEndOfRaw(first.page, 'Mine.');
      await until(first.page, (t) => t.includes('# A\n\nOld.\nMine.'), 'the journal entry');
      // The folder is not reopened at the next start (as when the browser
      // asks for permission again first).
      await first.page.evaluate(
        () =>
          new Promise<void>((done) => {
            const open = indexedDB.open('vlx', 1);
            open.onsuccess = () => {
              const tx = open.result.transaction('kv', 'readwrite');
              tx.objectStore('kv').delete('dir');
              tx.oncomplete = () => done();
            };
          }),
      );
      await first.page.close({ runBeforeUnload: false });

      const { page } = await openApp(rig, { context, prepare: folderPicker(files) });
      await page.waitForSelector('.grp-t:text-is("Recovered")');
      await openFolderFromMenu(page, 'notes');
      await page.waitForSelector('.file.dirty.recovered[data-tip^="a.md"]');
      expect(await page.locator('.grp-t:text-is("Recovered")').count()).toBe(0);
      expect(await page.locator('.file').count()).toBe(1);
      await page.click('.file[data-tip^="a.md"]');
      await page.click('.lens .seg:nth-of-type(2)');
      expect(await rawText(page)).toBe('# A\n\nOld.\nMine.');
    } finally {
      await context.close();
    }
  });

  it("leaves another open tab's unsaved work to that tab", async () => {
    const first = await openApp(rig);
    const { context } = first;
    try {
      await newDocument(first.page);
      await typeAtEndOfRaw(first.page, 'Written in the first tab.');
      await until(first.page, (t) => t.includes('Written in the first tab.'), 'the entry');
      const second = await openApp(rig, { context });
      await second.page.waitForTimeout(1500);
      expect(await second.page.locator('.file.recovered').count()).toBe(0);
      expect(await journalTexts(second.page)).toEqual(['Written in the first tab.']);
      await second.page.close({ runBeforeUnload: false });

      await first.page.close({ runBeforeUnload: false });
      const third = await openApp(rig, { context });
      await third.page.waitForSelector('.file.recovered');
    } finally {
      await context.close();
    }
  });

  it('keeps a draft under Recovered and lets a closed one go', async () => {
    const first = await openApp(rig);
    const { context } = first;
    try {
      await newDocument(first.page);
      await typeAtEndOfRaw(first.page, 'A draft never saved.');
      await until(first.page, (t) => t.includes('A draft never saved.'), 'the draft entry');
      await first.page.close({ runBeforeUnload: false });

      const { page } = await openApp(rig, { context });
      await page.waitForSelector('.grp-t:text-is("Recovered")');
      await page.click('.file.recovered');
      await page.click('.lens .seg:nth-of-type(2)');
      expect(await rawText(page)).toBe('A draft never saved.');

      // Closed without saving, at the user's word: not back next time.
      await page.click('.file.recovered .file-x', { force: true });
      await page.click('.confirm-card button:text-is("Discard")');
      await until(page, (t) => t.length === 0, 'the discarded entry to go');
    } finally {
      await context.close();
    }
  });
});
