// Opening documents in a browser: pickers handing out real origin-private
// handles, the folder walk, the remembered folder across a reload, drops and
// the hidden inputs.
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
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

function files(page: Page) {
  return page.evaluate(() =>
    window.ws.store.getState().files.map((d) => ({
      group: d.group,
      name: d.name,
      path: d.path,
      text: d.text,
      dirty: d.dirty,
      handle: d.origin.kind === 'handle',
    })),
  );
}

const toast = (page: Page) => page.evaluate(() => window.ws.store.getState().toast?.msg ?? null);
const active = (page: Page) =>
  page.evaluate(() => {
    const s = window.ws.store.getState();
    return s.files.find((d) => d.id === s.activeId)?.path ?? null;
  });

async function writeTree(page: Page, tree: Record<string, string>) {
  await page.evaluate(async (t) => {
    for (const [path, text] of Object.entries(t)) await window.opfs.write(path, text);
  }, tree);
}

const folderTree = {
  'notes/b.md': 'bee',
  'notes/README.MD': 'readme',
  'notes/notes.markdown.bak': 'no',
  'notes/.hidden.md': 'no',
  'notes/.git/config.md': 'no',
  'notes/node_modules/pkg/readme.md': 'no',
  'notes/docs/guide/intro.md': 'intro',
  'notes/docs/node_modules/x.md': 'no',
};

describe('pickers', () => {
  it('opens picked files with their handles, any extension as text, and says how many', async () => {
    const page = await start();
    await writeTree(page, { 'a.md': '# A', 'data.csv': 'x,y' });
    await page.evaluate(() => window.answers.files.push(['a.md', 'data.csv']));
    expect(await page.evaluate(() => window.ws.documents.openFiles())).toBe(true);
    expect(await files(page)).toEqual([
      { group: 'Open files', name: 'a.md', path: 'a.md', text: '# A', dirty: false, handle: true },
      { group: 'Open files', name: 'data.csv', path: 'data.csv', text: 'x,y', dirty: false, handle: true },
    ]);
    expect(await toast(page)).toBe('Opened 2 files');
  });

  it.each([
    { answer: 'abort', handled: true },
    { answer: 'fail', handled: false },
  ])(
    'a picker that answers $answer reports handled $handled and adds nothing',
    async ({ answer, handled }) => {
      const page = await start();
      const result = await page.evaluate(async (a) => {
        window.answers.files.push(a);
        window.answers.dir.push(a);
        return [await window.ws.documents.openFiles(), await window.ws.documents.openFolder()];
      }, answer);
      expect(result).toEqual([handled, handled]);
      expect(await files(page)).toEqual([]);
      expect(await toast(page)).toBeNull();
    },
  );

  it('walks a folder skipping hidden entries and node_modules, and remembers it across a reload', async () => {
    const page = await start();
    await writeTree(page, folderTree);
    await page.evaluate(() => window.answers.dir.push('notes'));
    expect(await page.evaluate(() => window.ws.documents.openFolder())).toBe(true);
    expect((await files(page)).map((d) => [d.group, d.path, d.handle])).toEqual([
      ['notes', 'b.md', true],
      ['notes', 'docs/guide/intro.md', true],
      ['notes', 'README.MD', true],
    ]);
    expect(await toast(page)).toBe('Loaded 3 markdown files from \u201Cnotes\u201D');
    await page.evaluate(() => {
      const s = window.ws.store.getState();
      s.openDoc(s.files.find((d) => d.name === 'intro.md')!.id);
    });
    // The remembered handle is written without waiting; let that transaction finish.
    await page.waitForFunction(
      async () => (await window.ws.browserFiles.loadRememberedFolderHandle()) !== null,
    );

    await page.reload();
    await page.waitForFunction(() => (window as unknown as { harnessReady?: boolean }).harnessReady);
    await page.evaluate(() => {
      window.ws.store.getState().hydratePrefs();
      return window.ws.browserFiles.restoreLastFolder();
    });
    expect((await files(page)).map((d) => d.path)).toEqual(['b.md', 'docs/guide/intro.md', 'README.MD']);
    expect(await active(page)).toBe('docs/guide/intro.md');
    expect(await page.evaluate(() => window.ws.store.getState().dirHandle?.name)).toBe('notes');
  });

  it('offers Reopen when read permission must be asked again, and keeps offering it on refusal', async () => {
    const page = await start();
    await writeTree(page, { 'kept/a.md': 'a' });
    await page.evaluate(async () => {
      await window.ws.browserFiles.rememberFolderHandle(await window.opfs.dirAt('kept'));
    });
    await page.waitForFunction(
      async () => (await window.ws.browserFiles.loadRememberedFolderHandle()) !== null,
    );
    await page.evaluate(() => {
      const proto = FileSystemHandle.prototype as unknown as Record<string, unknown>;
      proto.queryPermission = async () => 'prompt';
      proto.requestPermission = async () => 'denied';
    });
    await page.evaluate(() => window.ws.browserFiles.restoreLastFolder());
    expect(await files(page)).toEqual([]);
    expect(await page.evaluate(() => window.ws.store.getState().restoreHandle?.name)).toBe('kept');

    await page.evaluate(() => window.ws.browserFiles.reopenLastFolder());
    expect(await toast(page)).toBe('Permission needed to reopen \u201Ckept\u201D');
    expect(await page.evaluate(() => window.ws.store.getState().restoreHandle?.name)).toBe('kept');

    await page.evaluate(() => {
      (FileSystemHandle.prototype as unknown as Record<string, unknown>).requestPermission = async () =>
        'granted';
      return window.ws.browserFiles.reopenLastFolder();
    });
    expect(await page.evaluate(() => window.ws.store.getState().restoreHandle)).toBeNull();
    expect((await files(page)).map((d) => [d.group, d.path])).toEqual([['kept', 'a.md']]);
    expect(await toast(page)).toBe('Loaded 1 markdown file from \u201Ckept\u201D');
  });
});

describe('re-opening a folder with unsaved edits', () => {
  it('asks first; Cancel keeps the edits and the folder handle, Discard reloads from disk', async () => {
    const page = await start();
    await writeTree(page, { 'f/a.md': 'a', 'g/x.md': 'x' });
    await page.evaluate(async () => {
      window.answers.dir.push('f');
      await window.ws.documents.openFolder();
      window.ws.store.getState().updateActiveText('unsaved');
      window.answers.dir.push('g', 'f');
      await window.ws.documents.openFolder();
    });
    const reopening = page.evaluate(() => window.ws.documents.openFolder());
    await page.waitForFunction(() => window.ws.store.getState().confirm !== null);
    expect(await page.evaluate(() => window.ws.store.getState().confirm)).toEqual({
      title: 'Replace folder?',
      msg: [
        'Some files in ',
        { folder: 'f' },
        ' have unsaved changes. Open the folder again and discard them?',
      ],
      ok: 'Discard',
      cancel: 'Cancel',
    });
    await page.evaluate(() => window.ws.store.getState().settleConfirm(false));
    expect(await reopening).toBe(true);
    expect((await files(page)).find((d) => d.name === 'a.md')).toMatchObject({
      text: 'unsaved',
      dirty: true,
    });
    expect(await page.evaluate(() => window.ws.store.getState().dirHandle?.name)).toBe('g');

    // The same question guards a dropped folder.
    const dropping = page.evaluate(async () => {
      const folder = await window.opfs.dirAt('f');
      const items = [{ kind: 'file', getAsFileSystemHandle: async () => folder as FileSystemHandle }];
      await window.ws.browserFiles.openDropped({ items, files: [] } as unknown as DataTransfer);
    });
    await page.waitForFunction(() => window.ws.store.getState().confirm !== null);
    await page.evaluate(() => window.ws.store.getState().settleConfirm(true));
    await dropping;
    expect((await files(page)).find((d) => d.name === 'a.md')).toMatchObject({ text: 'a', dirty: false });
    expect(await page.evaluate(() => window.ws.store.getState().dirHandle?.name)).toBe('f');
  });
});

describe('re-scanning a folder handle', () => {
  it('counts new files, keeps edits of deleted files and moves off a vanished active document', async () => {
    const page = await start();
    await writeTree(page, { 'f/a.md': 'a', 'f/b.md': 'b', 'f/c.md': 'c' });
    await page.evaluate(() => window.answers.dir.push('f'));
    await page.evaluate(() => window.ws.documents.openFolder());
    const refresh = async () => {
      await page.evaluate(() => window.ws.documents.refreshSource('f'));
      return toast(page);
    };

    await writeTree(page, { 'f/d.md': 'd', 'f/e.md': 'e' });
    expect(await refresh()).toBe('Refreshed \u2014 2 new files');
    await writeTree(page, { 'f/g.md': 'g' });
    expect(await refresh()).toBe('Refreshed \u2014 1 new file');

    await page.evaluate(() => {
      const s = window.ws.store.getState();
      s.openDoc(s.files.find((d) => d.name === 'b.md')!.id);
      window.ws.store.getState().updateActiveText('b edited');
      s.openDoc(s.files.find((d) => d.name === 'c.md')!.id);
    });
    await writeTree(page, { 'f/c.md': 'c from disk' });
    expect(await refresh()).toBe('Refreshed \u2014 up to date');
    expect(await active(page)).toBe('c.md');
    expect((await files(page)).find((d) => d.name === 'c.md')?.text).toBe('c from disk');

    await page.evaluate(async () => {
      await window.opfs.remove('f/b.md');
      await window.opfs.remove('f/c.md');
    });
    expect(await refresh()).toBe('Refreshed \u2014 up to date');
    expect((await files(page)).map((d) => [d.name, d.dirty])).toEqual([
      ['a.md', false],
      ['b.md', true],
      ['d.md', false],
      ['e.md', false],
      ['g.md', false],
    ]);
    expect(await active(page)).toBe('a.md');
  });

  it('asks for read permission and stops when refused', async () => {
    const page = await start();
    await writeTree(page, { 'f/a.md': 'a' });
    await page.evaluate(() => window.answers.dir.push('f'));
    await page.evaluate(() => window.ws.documents.openFolder());
    await writeTree(page, { 'f/b.md': 'b' });
    await page.evaluate(() => {
      const proto = FileSystemHandle.prototype as unknown as Record<string, unknown>;
      proto.queryPermission = async () => 'prompt';
      proto.requestPermission = async () => 'denied';
      return window.ws.documents.refreshSource('f');
    });
    expect(await toast(page)).toBe('Permission needed to refresh');
    expect((await files(page)).map((d) => d.name)).toEqual(['a.md']);
  });
});

describe('drops', () => {
  it('a folder dropped with loose files loads only the folder and remembers it', async () => {
    const page = await start();
    await writeTree(page, { 'empty/x.csv': '', 'drop/a.md': 'a', 'drop/sub/b.md': 'b' });
    await page.evaluate(async () => {
      const empty = await window.opfs.dirAt('empty');
      const folder = await window.opfs.dirAt('drop');
      const transfer = new DataTransfer();
      transfer.items.add(new File(['loose'], 'loose.md'));
      // A real drop of folders cannot be made from a script: the items below
      // hand out real directory handles the way Chromium's drop items do.
      const items = [
        {
          kind: 'file',
          getAsFileSystemHandle: async () => (await window.opfs.fileAt('drop/a.md')) as FileSystemHandle,
        },
        { kind: 'string', getAsFileSystemHandle: async () => folder as FileSystemHandle },
        { kind: 'file', getAsFileSystemHandle: async () => empty as FileSystemHandle },
        { kind: 'file', getAsFileSystemHandle: async () => folder as FileSystemHandle },
      ];
      await window.ws.browserFiles.openDropped({ items, files: transfer.files } as unknown as DataTransfer);
    });
    expect((await files(page)).map((d) => [d.group, d.path, d.handle])).toEqual([
      ['drop', 'a.md', true],
      ['drop', 'sub/b.md', true],
    ]);
    expect(await toast(page)).toBe('Loaded 2 files from \u201Cdrop\u201D');
    await page.waitForFunction(
      async () => (await window.ws.browserFiles.loadRememberedFolderHandle())?.name === 'drop',
    );
  });

  it('loose dropped files join "Open files" without a notice; nothing usable says what to drop', async () => {
    const page = await start();
    await page.evaluate(async () => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['one'], 'one.md'));
      transfer.items.add(new File(['img'], 'pic.png'));
      transfer.items.add(new File(['two'], 'TWO.MARKDOWN'));
      const target = document.body;
      target.addEventListener('drop', (e) => void window.ws.browserFiles.openDropped(e.dataTransfer!), {
        once: true,
      });
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    });
    await page.waitForFunction(() => window.ws.store.getState().files.length === 2);
    expect((await files(page)).map((d) => [d.group, d.name, d.text, d.handle])).toEqual([
      ['Open files', 'one.md', 'one', false],
      ['Open files', 'TWO.MARKDOWN', 'two', false],
    ]);
    expect(await toast(page)).toBeNull();

    await page.evaluate(async () => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['img'], 'pic.png'));
      await window.ws.browserFiles.openDropped(transfer);
    });
    expect(await toast(page)).toBe('Drop .md / .markdown files');
  });
});

describe('hidden inputs', () => {
  let disk: string;
  beforeAll(async () => {
    disk = await mkdtemp(join(tmpdir(), 'veldrane-pick-'));
    const tree: Record<string, string> = {
      'proj/a.md': 'a',
      'proj/.hidden.md': 'hidden',
      'proj/node_modules/m.md': 'module',
      'proj/img.png': 'png',
      'lonely/pic.png': 'png',
      'x.txt': 'plain',
      'y.pdf': 'pdf',
    };
    for (const [path, text] of Object.entries(tree)) {
      await mkdir(dirname(join(disk, path)), { recursive: true });
      await writeFile(join(disk, path), text);
    }
  });
  afterAll(() => rm(disk, { recursive: true, force: true }));

  it('the folder input keeps the top folder in paths and includes what the walk would skip', async () => {
    const page = await start();
    await page.setInputFiles('#pickFolder', join(disk, 'proj'));
    await page.waitForFunction(
      () => (window as unknown as { lastInput?: string }).lastInput === 'pickFolder',
    );
    expect((await files(page)).map((d) => [d.group, d.path, d.handle])).toEqual([
      ['proj', 'proj/.hidden.md', false],
      ['proj', 'proj/a.md', false],
      ['proj', 'proj/node_modules/m.md', false],
    ]);
    expect(await page.evaluate(() => window.ws.store.getState().folderSources)).toEqual(['proj']);
    expect(await page.evaluate(() => Object.keys(window.ws.store.getState().folderOrigins))).toEqual([]);
    expect(await toast(page)).toBeNull();

    await page.setInputFiles('#pickFolder', join(disk, 'lonely'));
    await page.waitForFunction(() => window.ws.store.getState().toast !== null);
    expect(await toast(page)).toBe('No markdown files in that folder');
  });

  it('the file input opens whatever was chosen, without a notice', async () => {
    const page = await start();
    await page.setInputFiles('#pickFiles', [join(disk, 'x.txt'), join(disk, 'y.pdf')]);
    await page.waitForFunction(() => window.ws.store.getState().files.length === 2);
    expect((await files(page)).map((d) => [d.group, d.name, d.text])).toEqual([
      ['Open files', 'x.txt', 'plain'],
      ['Open files', 'y.pdf', 'pdf'],
    ]);
    expect(await page.inputValue('#pickFiles')).toBe('');
  });
});
