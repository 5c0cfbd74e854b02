// The desktop paths against a fake host bridge over an in-memory disk: the
// bridge is the boundary, everything on this side of it is real.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setPendingWriteBack } from '../editor/pending';
import { openFiles, openFolder, refreshSource, renameActive, saveActive } from './documents';
import { toPathList } from './host-source';
import { lastSegment as baseName } from './source';
import { initialWorkspaceData, workspaceStore, type WorkspaceDoc } from './store';
import { FakeHost } from './testing/fake-host';

const s = () => workspaceStore.getState();

let host: FakeHost;

function useHost(tree: Record<string, string | null>) {
  host = new FakeHost(tree);
  window.__VELDRANE__ = { isHost: true, invoke: (c, a, o) => host.invoke(c, a, o) };
}

beforeEach(() => {
  localStorage.clear();
  workspaceStore.setState({ ...initialWorkspaceData });
});

afterEach(() => {
  delete window.__VELDRANE__;
  setPendingWriteBack(null);
});

const listing = () => s().files.map((d) => [d.group, d.path]);
const byName = (name: string) => s().files.find((d) => d.name === name)!;

describe('path helpers', () => {
  it.each([
    ['/home/u/notes', 'notes'],
    ['C:\\Users\\u\\notes\\', 'notes'],
    ['/', '/'],
    ['', ''],
    ['a//b', 'b'],
  ])('baseName(%j) is %j', (path, base) => expect(baseName(path)).toBe(base));

  it('normalises dialog results', () => {
    expect(toPathList(null)).toEqual([]);
    expect(toPathList('/a')).toEqual(['/a']);
    expect(toPathList(['/a', '/b'])).toEqual(['/a', '/b']);
  });
});

describe('opening through the host', () => {
  const tree = {
    '/w/notes/README.MD': 'readme',
    '/w/notes/b.md': 'bee',
    '/w/notes/notes.markdown.bak': 'no',
    '/w/notes/.hidden.md': 'no',
    '/w/notes/.git/x.md': 'no',
    '/w/notes/node_modules/pkg/readme.md': 'no',
    '/w/notes/docs/guide/intro.md': 'intro',
    '/w/notes/docs/guide/.drafts/secret.md': 'no',
    '/w/notes/docs/node_modules/y.md': 'no',
    '/w/other/notes/only.md': 'second',
    '/w/loose/one.md': '\uFEFFbom',
    '/w/loose/two.txt': 'caf\xe9 \uFFFD',
    '/w/loose/pic.png': 'x',
  };

  it('scans a folder depth first, skipping hidden entries and node_modules at every depth', async () => {
    useHost(tree);
    host.dialogs.push('/w/notes');
    expect(await openFolder()).toBe(true);
    expect(listing()).toEqual([
      ['notes', 'b.md'],
      ['notes', 'docs/guide/intro.md'],
      ['notes', 'README.MD'],
    ]);
    expect(byName('intro.md')).toMatchObject({
      origin: { kind: 'host', path: '/w/notes/docs/guide/intro.md' },
      text: 'intro',
    });
    expect(s().folderSources).toEqual(['notes']);
    expect(s().folderOrigins).toEqual({ notes: { kind: 'host', root: '/w/notes' } });
    expect(s().toast?.msg).toBe('Loaded 3 markdown files from "notes"');
    // The first document the host listed opens, not the first in sorted order.
    expect(s().activeId).toBe(byName('README.MD').id);
  });

  it('lets a second folder of the same name replace the first', async () => {
    useHost(tree);
    host.dialogs.push('/w/notes', ['/w/other/notes']);
    await openFolder();
    await openFolder();
    expect(listing()).toEqual([['notes', 'only.md']]);
    expect(s().toast?.msg).toBe('Loaded 1 markdown file from "notes"');
  });

  it('asks before re-opening a folder with unsaved edits; Cancel changes nothing', async () => {
    useHost(tree);
    host.dialogs.push('/w/notes', '/w/notes', '/w/notes');
    await openFolder();
    s().updateActiveText('my edit');
    const before = s().files;
    const reopening = openFolder();
    await vi_waitFor(() => s().confirm !== null);
    expect(s().confirm).toEqual({
      title: 'Replace folder?',
      msg: [
        'Some files in ',
        { folder: 'notes' },
        ' have unsaved changes. Open the folder again and discard them?',
      ],
      ok: 'Discard',
      cancel: 'Cancel',
    });
    s().settleConfirm(false);
    await reopening;
    expect(s().files).toBe(before);
    const again = openFolder();
    await vi_waitFor(() => s().confirm !== null);
    s().settleConfirm(true);
    await again;
    expect(s().files.some((d) => d.dirty)).toBe(false);
  });

  it('opens chosen files, decoding UTF-8 and dropping the byte-order mark', async () => {
    useHost(tree);
    host.dialogs.push(['/w/loose/one.md', '/w/loose/pic.png', '/w/loose/two.txt']);
    expect(await openFiles()).toBe(true);
    expect(s().files.map((d) => [d.group, d.path, d.text])).toEqual([
      ['Open files', 'one.md', 'bom'],
      ['Open files', 'two.txt', 'caf\xe9 \uFFFD'],
    ]);
    expect(s().toast?.msg).toBe('Opened 2 files');
  });

  it.each([
    { case: 'cancelled dialog', dialog: null, unreadable: [], toast: undefined },
    {
      case: 'only other files',
      dialog: ['/w/loose/pic.png'],
      unreadable: [],
      toast: 'No markdown files selected',
    },
    {
      case: 'one unreadable among the chosen',
      dialog: ['/w/loose/one.md', '/w/loose/two.txt', '/w/notes/b.md'],
      unreadable: ['/w/notes/b.md'],
      toast: 'Could not open files',
    },
    { case: 'dialog failing', dialog: new Error('boom'), unreadable: [], toast: 'Could not open files' },
  ])('open files: $case adds nothing', async ({ dialog, unreadable, toast }) => {
    useHost(tree);
    host.dialogs.push(dialog);
    unreadable.forEach((p) => host.unreadable.add(p));
    expect(await openFiles()).toBe(true);
    expect(s().files).toEqual([]);
    expect(s().toast?.msg).toBe(toast);
  });

  it('a failing folder read adds nothing and says so', async () => {
    useHost(tree);
    host.unreadable.add('/w/notes/b.md');
    host.dialogs.push('/w/notes');
    await openFolder();
    expect(s().files).toEqual([]);
    expect(s().toast?.msg).toBe('Could not open folder');
  });

  it('keeps an open file with its edits when the same name is opened again', async () => {
    useHost(tree);
    host.dialogs.push(['/w/notes/b.md'], ['/w/other/b.md']);
    host.put('/w/other/b.md', 'other bee');
    await openFiles();
    s().updateActiveText('edited');
    await openFiles();
    expect(s().files).toHaveLength(1);
    expect(s().files[0]).toMatchObject({ text: 'edited', origin: { kind: 'host', path: '/w/notes/b.md' } });
  });
});

describe('re-scanning a desktop folder', () => {
  it('drops deleted clean files, keeps edits, adds new files and refreshes clean text', async () => {
    useHost({ '/r/f/a.md': 'a', '/r/f/b.md': 'b', '/r/f/c.md': 'c', '/r/f/gone.md': 'g' });
    host.dialogs.push('/r/f');
    await openFolder();
    s().openDoc(byName('b.md').id);
    s().updateActiveText('b edited');
    s().openDoc(byName('a.md').id);
    const aId = s().activeId;
    host.files.delete('/r/f/gone.md');
    host.files.delete('/r/f/b.md');
    host.put('/r/f/a.md', 'a from disk');
    host.put('/r/f/new.md', 'new');
    await refreshSource('f');
    expect(s().files.map((d) => [d.name, d.text, d.dirty])).toEqual([
      ['a.md', 'a from disk', false],
      ['b.md', 'b edited', true],
      ['c.md', 'c', false],
      ['new.md', 'new', false],
    ]);
    expect(s().activeId).toBe(aId);
    expect(s().toast?.msg).toBe('Refreshed - up to date');
  });

  it('has the editor show the active document again when its text came from disk, and only then', async () => {
    useHost({ '/r/f/a.md': 'a', '/r/f/b.md': 'b' });
    host.dialogs.push('/r/f');
    await openFolder();
    s().openDoc(byName('a.md').id);
    const before = s().textRevision;
    host.put('/r/f/b.md', 'b from disk'); // not the active document
    await refreshSource('f');
    expect(s().textRevision).toBe(before);
    host.put('/r/f/a.md', 'a from disk');
    await refreshSource('f');
    expect(s().textRevision).toBe(before + 1);

    // An edit still on its way from the Visual lens makes the document dirty
    // before the refresh looks at it: the edit stays, with the stamp of the
    // text it was based on, so the next save asks.
    setPendingWriteBack(() => s().updateActiveText('typed just now'));
    host.put('/r/f/a.md', 'changed again outside');
    await refreshSource('f');
    expect(byName('a.md')).toMatchObject({ text: 'typed just now', dirty: true });
    expect(s().textRevision).toBe(before + 1);
    void saveActive();
    await vi_waitFor(() => s().confirm !== null);
    expect(s().confirm?.title).toBe('File changed on disk');
    s().settleConfirm(false);
  });

  it('opens the first document when the active one vanished, and keeps the list on failure', async () => {
    useHost({ '/r/f/a.md': 'a', '/r/f/z.md': 'z' });
    host.dialogs.push('/r/f');
    await openFolder();
    s().openDoc(byName('z.md').id);
    host.files.delete('/r/f/z.md');
    await refreshSource('f');
    expect(s().activeId).toBe(byName('a.md').id);
    host.unreadable.add('/r/f/a.md');
    const before = s().files;
    await refreshSource('f');
    expect(s().files).toBe(before);
    expect(s().toast?.msg).toBe('Could not refresh folder');
    await refreshSource('Open files');
    expect(s().toast?.msg).toBe('This source can\u2019t be refreshed');
  });
});

describe('saving and renaming through the host', () => {
  it('saves a new document through the dialog, then silently in place', async () => {
    useHost({ '/d/keep.md': 'x' });
    s().newDoc();
    s().updateActiveText('hello');
    host.dialogs.push('/d/first.md');
    await saveActive();
    expect(host.text('/d/first.md')).toBe('hello');
    expect(s().files[0]).toMatchObject({
      name: 'first.md',
      path: 'first.md',
      origin: { kind: 'host', path: '/d/first.md' },
      dirty: false,
    });
    expect(s().toast?.msg).toBe('Saved to first.md');
    s().updateActiveText('hello again');
    await saveActive();
    expect(host.text('/d/first.md')).toBe('hello again');
    expect(host.calls.filter((c) => c === 'plugin:dialog|save')).toHaveLength(1);
  });

  it('says nothing when the dialog is cancelled and reports failures, staying dirty', async () => {
    useHost({});
    await saveActive();
    expect(s().toast?.msg).toBe('No document open');
    s().newDoc();
    s().clearToast();
    host.dialogs.push(null);
    await saveActive();
    expect(s().toast).toBeNull();
    host.dialogs.push('/bad/x.md');
    host.unreadable.add('/bad/x.md');
    await saveActive();
    expect(s().toast?.msg).toBe('Could not save file');
    expect(s().files[0].dirty).toBe(true);
  });

  it('runs the pending write-back first, and leaves text typed during the write dirty', async () => {
    useHost({ '/d/a.md': 'a' });
    host.dialogs.push(['/d/a.md']);
    await openFiles();
    setPendingWriteBack(() => s().updateActiveText('flushed'));
    await saveActive();
    expect(host.text('/d/a.md')).toBe('flushed');
    expect(s().files[0].dirty).toBe(false);

    s().updateActiveText('second');
    host.duringWrite = () => s().updateActiveText('typed while saving');
    await saveActive();
    expect(host.text('/d/a.md')).toBe('second');
    expect(s().files[0]).toMatchObject({ text: 'typed while saving', dirty: true });
  });

  it('renames on disk, appends .md, and never replaces another file', async () => {
    useHost({ '/d/a.md': 'a', '/d/taken.md': 'keep me' });
    host.dialogs.push(['/d/a.md']);
    await openFiles();
    await renameActive('  notes ');
    expect(s().files[0]).toMatchObject({
      name: 'notes.md',
      path: 'notes.md',
      origin: { kind: 'host', path: '/d/notes.md' },
      dirty: false,
    });
    expect(host.text('/d/notes.md')).toBe('a');
    expect(s().toast?.msg).toBe('Renamed to notes.md');
    s().clearToast();
    await renameActive('notes.md');
    expect(s().toast).toBeNull();

    s().updateActiveText('unsaved words');
    await renameActive('still-unsaved');
    expect(s().files[0]).toMatchObject({ name: 'still-unsaved.md', text: 'unsaved words', dirty: true });
    expect(host.text('/d/still-unsaved.md')).toBe('a');

    await renameActive('taken.md');
    expect(host.text('/d/taken.md')).toBe('keep me');
    expect(s().files[0]).toMatchObject({
      name: 'taken.md',
      path: 'taken.md',
      dirty: true,
      origin: { kind: 'none' },
    });
    expect(s().toast?.msg).toBe('Renamed - use Save to write "taken.md" to disk');
    host.dialogs.push('/d/fresh.md');
    const dialogs = () => host.calls.filter((c) => c === 'plugin:dialog|save').length;
    const shownBefore = dialogs();
    await saveActive();
    expect(dialogs()).toBe(shownBefore + 1);
    expect(host.text('/d/fresh.md')).toBe('unsaved words');
    expect(host.text('/d/taken.md')).toBe('keep me');
  });
});

describe('a document of a folder stays where it is in the folder', () => {
  it('keeps its path through a save in place and a rename, so a refresh finds it, not a second copy', async () => {
    useHost({ '/w/notes/sub/a.md': 'a', '/w/notes/top.md': 'top' });
    host.dialogs.push('/w/notes');
    await openFolder();
    s().openDoc(byName('a.md').id);
    s().updateActiveText('edited');
    await saveActive();
    expect(host.text('/w/notes/sub/a.md')).toBe('edited');
    expect(byName('a.md')).toMatchObject({
      path: 'sub/a.md',
      origin: { kind: 'host', path: '/w/notes/sub/a.md' },
    });
    await renameActive('b');
    expect(byName('b.md')).toMatchObject({
      path: 'sub/b.md',
      origin: { kind: 'host', path: '/w/notes/sub/b.md' },
    });
    const id = byName('b.md').id;
    await refreshSource('notes');
    expect(listing()).toEqual([
      ['notes', 'sub/b.md'],
      ['notes', 'top.md'],
    ]);
    expect(s().activeId).toBe(id);
  });
});

describe('a file changed on disk by another program', () => {
  const changedMessage = [
    { file: 'a.md' },
    ' was changed by another program since it was opened or last saved. Save anyway and replace that version?',
  ];

  async function saveAnswering(answer: boolean) {
    const saving = saveActive();
    await vi_waitFor(() => s().confirm !== null);
    expect(s().confirm).toEqual({
      title: 'File changed on disk',
      msg: changedMessage,
      ok: 'Replace',
      cancel: 'Cancel',
    });
    s().settleConfirm(answer);
    await saving;
  }

  it.each([
    ['opened alone', ['/d/a.md'], 'a.md'],
    ['from a folder', '/d', 'a.md'],
  ])('asks before replacing it (%s); Cancel keeps both versions, Replace writes', async (_, pick, name) => {
    useHost({ '/d/a.md': 'mine' });
    host.dialogs.push(pick);
    await (Array.isArray(pick) ? openFiles() : openFolder());
    expect(s().files.map((d) => d.name)).toEqual([name]);

    // Nothing changed: no question.
    s().updateActiveText('first edit');
    await saveActive();
    expect(s().confirm).toBeNull();
    expect(host.text('/d/a.md')).toBe('first edit');

    s().updateActiveText('second edit');
    host.put('/d/a.md', 'theirs');
    await saveAnswering(false);
    expect(host.text('/d/a.md')).toBe('theirs');
    expect(s().files[0]).toMatchObject({ text: 'second edit', dirty: true });

    // Same size, only the time moved: still a change.
    host.put('/d/a.md', 'THEIRS');
    await saveAnswering(true);
    expect(host.text('/d/a.md')).toBe('second edit');
    expect(s().files[0].dirty).toBe(false);
    expect(s().toast?.msg).toBe('Saved to a.md');

    // What this save wrote is the new reference.
    s().updateActiveText('third edit');
    await saveActive();
    expect(s().confirm).toBeNull();
    expect(host.text('/d/a.md')).toBe('third edit');
  });

  it('writes without asking when the file is gone, and a re-scan takes the new stamp', async () => {
    useHost({ '/d/a.md': 'mine', '/d/b.md': 'b' });
    host.dialogs.push('/d');
    await openFolder();
    s().openDoc(s().files.find((d) => d.name === 'a.md')!.id);
    host.files.delete('/d/a.md');
    s().updateActiveText('recreated');
    await saveActive();
    expect(s().confirm).toBeNull();
    expect(host.text('/d/a.md')).toBe('recreated');

    // Changed on disk while clean, then refreshed: the fresh text and its
    // stamp are taken, so the next save does not ask.
    host.put('/d/a.md', 'changed and refreshed');
    await refreshSource('d');
    expect(s().files.find((d) => d.name === 'a.md')?.text).toBe('changed and refreshed');
    s().updateActiveText('after refresh');
    await saveActive();
    expect(s().confirm).toBeNull();
    expect(host.text('/d/a.md')).toBe('after refresh');
  });
});

async function vi_waitFor(check: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 0));
  if (!check()) throw new Error('condition never became true');
}

export type { WorkspaceDoc };
