// Opening, re-scanning, saving and renaming real files through the desktop
// host, its scripted dialogs answering in order.
import { mkdir, mkdtemp, readFile, rm, unlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;

async function tree(files: Record<string, string | null>) {
  for (const [path, text] of Object.entries(files)) {
    const full = join(disk, path);
    if (text === null) {
      await mkdir(full, { recursive: true });
      continue;
    }
    await mkdir(dirname(full), { recursive: true });
    await writeFile(full, text);
  }
}

// Every notice shown since the last call: the notice bar's text each time it
// is shown again, so a dialog that was cancelled shows up as nothing.
const watchNotices = `
  const hint = document.querySelector('.hint');
  window.__notices = [];
  new MutationObserver(() => {
    if (hint.classList.contains('show')) window.__notices.push(hint.textContent);
  }).observe(hint, { attributes: true, childList: true, characterData: true, subtree: true });
`;

async function notices(): Promise<string[]> {
  const seen = await app.session.execute<string[]>(
    'const n = [...new Set(window.__notices)]; window.__notices = []; return n;',
  );
  return seen;
}

async function waitNotice(text: string): Promise<void> {
  try {
    await app.session.waitFor(`return (window.__notices || []).includes(${JSON.stringify(text)})`, 20_000);
  } catch (error) {
    throw new Error(`${String(error)}; notices seen: ${JSON.stringify(await notices())}`, { cause: error });
  }
}

function key(k: string, shift = false) {
  return app.session.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, shiftKey: arguments[1], bubbles: true }))`,
    [k, shift],
  );
}

// Rows in the order of the page's own locale-aware sort, which depends on the
// locale the host runs in; the order itself is covered by the store's tests.
async function listing(): Promise<string[][]> {
  const rows = await app.session.execute<string[][]>(`
    const groupOf = (row) => {
      let el = row.previousElementSibling;
      while (el && !el.classList.contains('grp-name')) el = el.previousElementSibling;
      return el?.querySelector('.grp-t')?.textContent ?? '';
    };
    return [...document.querySelectorAll('.file')].map((f) => [
      groupOf(f),
      f.getAttribute('data-tip'),
      f.classList.contains('dirty') ? 'dirty' : 'clean',
    ]);
  `);
  return rows.sort((a, b) => (a.join('/') < b.join('/') ? -1 : 1));
}

async function openRow(path: string) {
  await app.session.execute(
    `[...document.querySelectorAll('.file')].find((f) => f.getAttribute('data-tip') === arguments[0]).click()`,
    [path],
  );
  await app.session.waitFor(
    `return document.querySelector('.file.on')?.getAttribute('data-tip') === ${JSON.stringify(path)}`,
  );
}

// Types into the Raw lens the way an input event reaches it.
async function typeRaw(text: string) {
  await app.session.execute(`
    const raw = [...document.querySelectorAll('.lens .seg')].find((b) => /raw/i.test(b.textContent));
    if (!raw.classList.contains('on')) raw.click();
  `);
  await app.session.waitFor('return document.querySelector("#editor")');
  await app.session.execute(
    `const area = document.querySelector('#editor');
     area.value = arguments[0];
     area.dispatchEvent(new InputEvent('input', { bubbles: true }));`,
    [text],
  );
  await app.session.waitFor('return document.querySelector(".file.on.dirty")');
}

async function rename(name: string) {
  await app.session.execute(`document.querySelector('.doc-title .t.editable').click()`);
  await app.session.waitFor('return document.querySelector(".t-input")');
  await app.session.execute(
    `const input = document.querySelector('.t-input');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));
     input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`,
    [name],
  );
}

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-desk-'));
  await tree({
    'notes/README.MD': '# Readme',
    'notes/notes.markdown.bak': 'no',
    'notes/.hidden.md': 'no',
    'notes/.git/HEAD.md': 'no',
    'notes/node_modules/pkg/readme.md': 'no',
    'notes/docs/guide/intro.md': 'intro',
    'notes/docs/guide/.drafts/secret.md': 'no',
    'notes/docs/node_modules/x.md': 'no',
    'notes/keep.md': 'keep',
    'notes/gone.md': 'gone',
    'other/notes/second.md': 'second',
    'loose/a.md': 'a',
    'loose/b.md': 'b',
    'loose/c.txt': 'c',
    'loose/d.md': 'd',
    'loose/broken.md': null,
    'save/taken.md': 'do not replace me',
  });
  app = await launchDesktop({
    dialogs: [
      'cancel',
      join(disk, 'notes'),
      ['a.md', 'b.md', 'c.txt', 'd.md', 'broken.md'].map((n) => join(disk, 'loose', n)),
      'cancel',
      join(disk, 'save/first.md'),
      join(disk, 'save/fresh.md'),
      join(disk, 'other/notes'),
      join(disk, 'notes'),
    ],
  });
  await app.session.waitFor(
    `return !!document.querySelector("${LIVE_FRAME}") && !!document.querySelector(".hint")`,
  );
  await app.session.execute(watchNotices);
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

describe('desktop files', () => {
  it('a cancelled folder dialog says nothing and adds nothing', async () => {
    await key('o', true);
    await new Promise((r) => setTimeout(r, 500));
    expect(await listing()).toEqual([]);
    expect(await notices()).toEqual([]);
  });

  it('scans a folder, skipping hidden entries and node_modules at every depth', async () => {
    await key('o', true);
    await waitNotice('Loaded 4 markdown files from "notes"');
    expect(await listing()).toEqual([
      ['notes', 'README.MD', 'clean'],
      ['notes', 'docs/guide/intro.md', 'clean'],
      ['notes', 'gone.md', 'clean'],
      ['notes', 'keep.md', 'clean'],
    ]);
    await notices();
  });

  it('one unreadable file among five chosen adds none of them', async () => {
    await key('o');
    await waitNotice('Could not open files');
    expect((await listing()).filter(([g]) => g === 'Open files')).toEqual([]);
    await notices();
  });

  it('re-scans after a delete, an add and an edit while another document has unsaved edits', async () => {
    await openRow('keep.md');
    await typeRaw('my unsaved words');
    await openRow('README.MD');
    await unlink(join(disk, 'notes/gone.md'));
    await writeFile(join(disk, 'notes/added.md'), 'added');
    await writeFile(join(disk, 'notes/README.MD'), '# Readme, edited on disk');
    await writeFile(join(disk, 'notes/keep.md'), 'changed on disk too');
    await app.session.execute(`document.querySelector('.grp-act[aria-label="Refresh notes"]').click()`);
    await waitNotice('Refreshed - up to date');
    expect(await listing()).toEqual([
      ['notes', 'README.MD', 'clean'],
      ['notes', 'added.md', 'clean'],
      ['notes', 'docs/guide/intro.md', 'clean'],
      ['notes', 'keep.md', 'dirty'],
    ]);
    await openRow('docs/guide/intro.md');
    await openRow('README.MD');
    expect(await app.session.execute('return document.querySelector("#editor")?.value')).toBe(
      '# Readme, edited on disk',
    );
    await notices();
  });

  it('saves a new document through the save dialog, then silently; a cancelled save dialog says nothing', async () => {
    await key('n');
    await waitNotice('New document started');
    await notices();
    await key('s');
    await new Promise((r) => setTimeout(r, 500));
    expect(await notices()).toEqual([]);
    expect(await listing()).toContainEqual(['Drafts', 'Untitled-n0.md', 'dirty']);

    await typeRaw('first words');
    await key('s');
    await waitNotice('Saved to first.md');
    expect(await readFile(join(disk, 'save/first.md'), 'utf8')).toBe('first words');
    expect(await listing()).toContainEqual(['Drafts', 'first.md', 'clean']);
    // The next notice has the same words: the one just seen must not answer
    // for it, and the bar must have gone so that showing it again is seen.
    await app.session.waitFor('return !document.querySelector(".hint.show")', 10_000);
    await notices();

    await typeRaw('second words');
    await key('s');
    await waitNotice('Saved to first.md');
    expect(await readFile(join(disk, 'save/first.md'), 'utf8')).toBe('second words');
    await notices();
  });

  it('renames on disk, adding .md; a taken name fails, detaches, and the next Save asks', async () => {
    await openRow('README.MD');
    await rename('notes');
    await waitNotice('Renamed to notes.md');
    expect(await readFile(join(disk, 'notes/notes.md'), 'utf8')).toBe('# Readme, edited on disk');
    await expect(readFile(join(disk, 'notes/README.MD'))).rejects.toThrow();
    expect(await listing()).toContainEqual(['notes', 'notes.md', 'clean']);

    await rename('keep.md');
    await waitNotice('Renamed - use Save to write "keep.md" to disk');
    expect(await readFile(join(disk, 'notes/keep.md'), 'utf8')).toBe('changed on disk too');
    expect(await readFile(join(disk, 'notes/notes.md'), 'utf8')).toBe('# Readme, edited on disk');
    expect(await listing()).toContainEqual(['notes', 'keep.md', 'dirty']);

    await key('s');
    await waitNotice('Saved to fresh.md');
    expect(await readFile(join(disk, 'save/fresh.md'), 'utf8')).toBe('# Readme, edited on disk');
    expect(await readFile(join(disk, 'notes/keep.md'), 'utf8')).toBe('changed on disk too');
    await notices();
  });

  it('a second folder of the same name replaces the first; re-opening with unsaved edits asks first', async () => {
    await openRow('keep.md');
    await key('o', true);
    await app.session.waitFor('return document.querySelector(".confirm-card")', 20_000);
    expect(await app.session.execute('return document.querySelector(".confirm-card").innerText')).toContain(
      'Some files in notes have unsaved changes. Open the folder again and discard them?',
    );
    await app.session.execute(`document.querySelector('.confirm-btn.danger').click()`);
    await waitNotice('Loaded 1 markdown file from "notes"');
    expect((await listing()).filter(([g]) => g === 'notes')).toEqual([['notes', 'second.md', 'clean']]);

    await typeRaw('edit in the second folder');
    await key('o', true);
    await app.session.waitFor('return document.querySelector(".confirm-card")', 20_000);
    await app.session.execute(`document.querySelector('.confirm-btn.ghost').click()`);
    await new Promise((r) => setTimeout(r, 300));
    expect((await listing()).filter(([g]) => g === 'notes')).toEqual([['notes', 'second.md', 'dirty']]);
  });
});
