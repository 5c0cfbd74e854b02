// Saving and renaming in a browser, against real origin-private files.
import { readFile } from 'node:fs/promises';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from '../support/browser';
import { buildHarness, openHarness, type Harness, type HarnessPage } from './files-harness-build';

let harness: Harness;
let browser: Browser;
let open: HarnessPage | null = null;

beforeAll(async () => {
  [harness, browser] = await Promise.all([buildHarness(), launchChromium()]);
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

afterEach(async () => {
  if (open) expect(open.watched.errors).toEqual([]);
  await open?.context.close();
  open = null;
});

async function start(): Promise<Page> {
  open = await openHarness(browser, harness);
  return open.page;
}

const activeDoc = (page: Page) =>
  page.evaluate(() => {
    const s = window.ws.store.getState();
    const d = s.files.find((f) => f.id === s.activeId);
    return d
      ? {
          name: d.name,
          path: d.path,
          text: d.text,
          dirty: d.dirty,
          handle: d.origin.kind === 'handle' ? d.origin.handle.name : null,
        }
      : null;
  });
const toast = (page: Page) => page.evaluate(() => window.ws.store.getState().toast?.msg ?? null);
const read = (page: Page, path: string) => page.evaluate((p) => window.opfs.read(p), path);

async function openFolderDoc(page: Page, tree: Record<string, string>, folder: string, name: string) {
  await page.evaluate(
    async ({ tree, folder, name }) => {
      for (const [path, text] of Object.entries(tree)) await window.opfs.write(path, text);
      window.answers.dir.push(folder);
      await window.ws.documents.openFolder();
      const s = window.ws.store.getState();
      s.openDoc(s.files.find((d) => d.name === name)!.id);
    },
    { tree, folder, name },
  );
}

const edit = (page: Page, text: string) =>
  page.evaluate((t) => window.ws.store.getState().updateActiveText(t), text);
const save = (page: Page) => page.evaluate(() => window.ws.documents.saveActive());

describe('saving', () => {
  it('writes through the handle in place, after the pending write-back', async () => {
    const page = await start();
    await openFolderDoc(page, { 'f/a.md': 'old' }, 'f', 'a.md');
    await page.evaluate(() =>
      window.ws.setPendingWriteBack(() => window.ws.store.getState().updateActiveText('from the surface')),
    );
    await save(page);
    expect(await read(page, 'f/a.md')).toBe('from the surface');
    expect(await activeDoc(page)).toMatchObject({ dirty: false, text: 'from the surface' });
    expect(await toast(page)).toBe('Saved to a.md');
  });

  it('keeps text typed during the write unsaved', async () => {
    const page = await start();
    await openFolderDoc(page, { 'f/a.md': 'old' }, 'f', 'a.md');
    await edit(page, 'written');
    await page.evaluate(() => {
      const proto = FileSystemFileHandle.prototype;
      const original = proto.createWritable;
      proto.createWritable = async function (this: FileSystemFileHandle, ...args) {
        window.ws.store.getState().updateActiveText('typed meanwhile');
        return original.apply(this, args);
      };
    });
    await save(page);
    expect(await read(page, 'f/a.md')).toBe('written');
    expect(await activeDoc(page)).toMatchObject({ dirty: true, text: 'typed meanwhile' });
  });

  it('asks for a place when write permission is refused, then writes there silently later', async () => {
    const page = await start();
    await openFolderDoc(page, { 'f/a.md': 'old' }, 'f', 'a.md');
    await edit(page, 'new');
    await page.evaluate(() => {
      const proto = FileSystemHandle.prototype as unknown as Record<string, unknown>;
      proto.queryPermission = async ({ mode }: { mode: string }) => (mode === 'read' ? 'granted' : 'prompt');
      proto.requestPermission = async ({ mode }: { mode: string }) =>
        mode === 'read' ? 'granted' : 'denied';
      window.answers.save.push('elsewhere.md');
    });
    await save(page);
    expect(await read(page, 'f/a.md')).toBe('old');
    expect(await read(page, 'elsewhere.md')).toBe('new');
    expect(await activeDoc(page)).toMatchObject({ name: 'elsewhere.md', path: 'elsewhere.md', dirty: false });
    expect(await toast(page)).toBe('Saved elsewhere.md');
  });

  it('a new document goes through the save picker; dismissing it keeps it dirty without a word', async () => {
    const page = await start();
    await page.evaluate(() => {
      window.ws.store.getState().newDoc();
      window.ws.store.getState().updateActiveText('draft');
      window.ws.store.getState().clearToast();
      window.answers.save.push('abort');
    });
    await save(page);
    expect(await toast(page)).toBeNull();
    expect(await activeDoc(page)).toMatchObject({ dirty: true, handle: null });

    await page.evaluate(() => window.answers.save.push('draft.md'));
    await save(page);
    expect(await activeDoc(page)).toMatchObject({ name: 'draft.md', dirty: false, handle: 'draft.md' });
    await edit(page, 'draft 2');
    await save(page);
    expect(await read(page, 'draft.md')).toBe('draft 2');
    expect(await toast(page)).toBe('Saved to draft.md');
  });

  it('without a save picker Save downloads and marks clean; "Save as .md" leaves the mark', async () => {
    const page = await start();
    await page.evaluate(() => {
      delete (window as unknown as Record<string, unknown>).showSaveFilePicker;
      window.ws.store.getState().newDoc();
      window.ws.store.getState().updateActiveText('# Downloaded\r\n');
    });
    const [download] = await Promise.all([page.waitForEvent('download'), save(page)]);
    expect(download.suggestedFilename()).toBe('Untitled.md');
    expect(await readFile((await download.path())!, 'utf8')).toBe('# Downloaded\r\n');
    expect(await activeDoc(page)).toMatchObject({ dirty: false });
    expect(await toast(page)).toBe('Downloaded Untitled.md');

    await edit(page, 'again');
    const [second] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => {
        const s = window.ws.store.getState();
        window.ws.documents.downloadDoc(s.files.find((d) => d.id === s.activeId)!);
      }),
    ]);
    expect(await readFile((await second.path())!, 'utf8')).toBe('again');
    expect(await activeDoc(page)).toMatchObject({ dirty: true });
  });

  it('says "No document open" on the welcome screen', async () => {
    const page = await start();
    await save(page);
    expect(await toast(page)).toBe('No document open');
  });
});

describe('a file changed by another program since it was read or saved', () => {
  // Starts the save in the page and waits for its question.
  async function saveAsked(page: Page) {
    await page.evaluate(() => {
      (window as unknown as Record<string, unknown>).saving = window.ws.documents.saveActive();
    });
    await page.waitForFunction(() => window.ws.store.getState().confirm !== null);
    return page.evaluate(() => window.ws.store.getState().confirm);
  }
  const answer = (page: Page, ok: boolean) =>
    page.evaluate(async (ok) => {
      window.ws.store.getState().settleConfirm(ok);
      await (window as unknown as Record<string, unknown>).saving;
    }, ok);
  const asked = () => ({
    title: 'File changed on disk',
    msg: [
      { file: 'a.md' },
      ' was changed by another program since it was opened or last saved. Save anyway and replace that version?',
    ],
    ok: 'Replace',
    cancel: 'Cancel',
  });

  it.each(['from a folder', 'picked alone'])(
    'asks before replacing it (%s); Cancel keeps both versions, Replace writes',
    async (how) => {
      const page = await start();
      if (how === 'from a folder') await openFolderDoc(page, { 'f/a.md': 'mine' }, 'f', 'a.md');
      else
        await page.evaluate(async () => {
          await window.opfs.write('f/a.md', 'mine');
          window.answers.files.push(['f/a.md']);
          await window.ws.documents.openFiles();
        });
      await edit(page, 'first edit');
      await save(page);
      expect(await page.evaluate(() => window.ws.store.getState().confirm)).toBeNull();
      expect(await read(page, 'f/a.md')).toBe('first edit');

      await edit(page, 'second edit');
      await page.evaluate(() => window.opfs.write('f/a.md', 'their own version'));
      expect(await saveAsked(page)).toEqual(asked());
      await answer(page, false);
      expect(await read(page, 'f/a.md')).toBe('their own version');
      expect(await activeDoc(page)).toMatchObject({ text: 'second edit', dirty: true, handle: 'a.md' });

      expect(await saveAsked(page)).toEqual(asked());
      await answer(page, true);
      expect(await read(page, 'f/a.md')).toBe('second edit');
      expect(await activeDoc(page)).toMatchObject({ dirty: false });
      expect(await toast(page)).toBe('Saved to a.md');

      // What this save wrote is the new reference: no question next time.
      await edit(page, 'third edit');
      await save(page);
      expect(await page.evaluate(() => window.ws.store.getState().confirm)).toBeNull();
      expect(await read(page, 'f/a.md')).toBe('third edit');
    },
  );
});

describe('renaming', () => {
  it('moves the file in place and adds .md to a bare name', async () => {
    const page = await start();
    await openFolderDoc(page, { 'f/sub/a.md': 'a' }, 'f', 'a.md');
    await page.evaluate(() => window.ws.documents.renameActive(' notes '));
    expect(await read(page, 'f/sub/notes.md')).toBe('a');
    expect(await read(page, 'f/sub/a.md')).toBeNull();
    // Still where it was in the folder: a refresh finds it under the same path.
    expect(await activeDoc(page)).toMatchObject({ name: 'notes.md', path: 'sub/notes.md', dirty: false });
    expect(await toast(page)).toBe('Renamed to notes.md');
    // A refresh finds the renamed file as the same document, not a new one.
    await page.evaluate(() => window.ws.documents.refreshSource('f'));
    expect(await toast(page)).toBe('Refreshed \u2014 up to date');
    expect(await page.evaluate(() => window.ws.store.getState().files.map((d) => d.path))).toEqual([
      'sub/notes.md',
    ]);
  });

  it('never replaces a file that already has the name: detaches, and the next Save asks for a place', async () => {
    const page = await start();
    await openFolderDoc(page, { 'f/a.md': 'mine', 'f/b.md': 'keep me' }, 'f', 'a.md');
    await page.evaluate(() => window.ws.documents.renameActive('b.md'));
    expect(await read(page, 'f/b.md')).toBe('keep me');
    expect(await read(page, 'f/a.md')).toBe('mine');
    expect(await activeDoc(page)).toMatchObject({ name: 'b.md', dirty: true, handle: null });
    expect(await toast(page)).toBe('Renamed \u2014 use Save to write \u201Cb.md\u201D to disk');

    await page.evaluate(() => window.answers.save.push('f/copy.md'));
    await save(page);
    expect(await read(page, 'f/copy.md')).toBe('mine');
    expect(await read(page, 'f/b.md')).toBe('keep me');
  });

  it('a rename refused write permission detaches the document', async () => {
    const page = await start();
    await openFolderDoc(page, { 'f/a.md': 'mine' }, 'f', 'a.md');
    await page.evaluate(() => {
      const proto = FileSystemHandle.prototype as unknown as Record<string, unknown>;
      proto.queryPermission = async () => 'prompt';
      proto.requestPermission = async () => 'denied';
      return window.ws.documents.renameActive('page.html');
    });
    expect(await read(page, 'f/a.md')).toBe('mine');
    expect(await activeDoc(page)).toMatchObject({ name: 'page.html.md', dirty: true, handle: null });
  });

  it('a document never written takes the new name only in the workspace', async () => {
    const page = await start();
    await page.evaluate(() => {
      window.ws.store.getState().newDoc();
      return window.ws.documents.renameActive('Plan.MD');
    });
    expect(await activeDoc(page)).toMatchObject({ name: 'Plan.MD', path: 'Plan.MD', dirty: true });
    expect(await toast(page)).toBe('Renamed to Plan.MD');
  });
});
