// Outside changes folded into the workspace, against a source reader over an
// in-memory disk: the reader is the boundary, the store and the rules are real.
import { beforeEach, describe, expect, it } from 'vitest';
import { applyOutsideChanges, keepMine, reloadFromDisk, type SourceReader } from './outside';
import { lineDiff } from './line-diff';
import { initialWorkspaceData, workspaceStore, type WorkspaceDoc } from './store';

const s = () => workspaceStore.getState();

// path -> [text, mtime]; a missing path is a missing file.
let disk: Map<string, [string, number]>;
let reads: string[];

const reader: SourceReader = {
  async read(path) {
    reads.push(path);
    const entry = disk.get(path);
    return entry ? { text: entry[0], diskStamp: { size: entry[0].length, mtime: entry[1] } } : null;
  },
  async stamp(path) {
    const entry = disk.get(path);
    return entry ? { size: entry[0].length, mtime: entry[1] } : null;
  },
  async list(folder) {
    const prefix = `${folder}/`;
    const under = [...disk.keys()].filter((p) => p.startsWith(prefix));
    return under.length ? under : null;
  },
};

function open(files: Record<string, string>, active: string) {
  disk = new Map(Object.entries(files).map(([p, t]) => [p, [t, 1]]));
  const docs: WorkspaceDoc[] = Object.entries(files).map(([path, text], i) => ({
    id: `d${i}`,
    name: path.split('/').pop()!,
    path,
    group: 'notes',
    text,
    dirty: false,
    origin: { kind: 'none' },
    diskStamp: { size: text.length, mtime: 1 },
  }));
  s().addSource(docs, 'notes', { isFolder: true, open: false });
  s().openDoc(byPath(active).id);
}

const byPath = (path: string) => s().files.find((d) => d.path === path)!;
const edit = (path: string, text: string) =>
  workspaceStore.setState((st) => ({
    files: st.files.map((d) => (d.path === path ? { ...d, text, dirty: true } : d)),
  }));

beforeEach(() => {
  localStorage.clear();
  workspaceStore.setState({ ...initialWorkspaceData });
  reads = [];
});

describe('a changed file', () => {
  it('reloads a clean document in place and marks an edited one, keeping its edits and old stamp', async () => {
    open({ 'a.md': 'A', 'b.md': 'B' }, 'a.md');
    edit('b.md', 'B mine');
    const revision = s().textRevision;
    disk.set('a.md', ['A new', 2]);
    disk.set('b.md', ['B theirs', 2]);
    await applyOutsideChanges(
      'notes',
      [
        { path: 'a.md', kind: 'changed' },
        { path: 'b.md', kind: 'changed' },
      ],
      reader,
    );
    expect(byPath('a.md')).toMatchObject({ text: 'A new', dirty: false, diskStamp: { mtime: 2 } });
    expect(byPath('a.md').outside).toBeUndefined();
    expect(s().textRevision).toBe(revision + 1);
    expect(byPath('b.md')).toMatchObject({
      text: 'B mine',
      dirty: true,
      diskStamp: { mtime: 1 },
      outside: { kind: 'changed', text: 'B theirs', diskStamp: { mtime: 2 } },
    });
  });

  it('leaves a document alone when only its own save or a touch reached the disk', async () => {
    open({ 'a.md': 'A' }, 'a.md');
    edit('a.md', 'A saved');
    disk.set('a.md', ['A saved', 5]);
    await applyOutsideChanges('notes', [{ path: 'a.md', kind: 'changed' }], reader);
    expect(byPath('a.md').outside).toBeUndefined();
    expect(byPath('a.md').diskStamp).toEqual({ size: 7, mtime: 5 });

    // Same stamp as known: not even read.
    reads = [];
    await applyOutsideChanges('notes', [{ path: 'a.md', kind: 'changed' }], reader);
    expect(reads).toEqual([]);
  });

  it('Keep mine drops the mark only; Reload asks, then takes the disk version', async () => {
    open({ 'a.md': 'A' }, 'a.md');
    edit('a.md', 'mine');
    disk.set('a.md', ['theirs', 2]);
    await applyOutsideChanges('notes', [{ path: 'a.md', kind: 'changed' }], reader);
    const id = byPath('a.md').id;

    const declined = reloadFromDisk(id);
    await Promise.resolve();
    expect(s().confirm?.title).toBe('Reload from disk?');
    s().settleConfirm(false);
    expect(await declined).toBe(false);
    expect(byPath('a.md')).toMatchObject({ text: 'mine', dirty: true });

    const accepted = reloadFromDisk(id);
    await Promise.resolve();
    s().settleConfirm(true);
    expect(await accepted).toBe(true);
    expect(byPath('a.md')).toMatchObject({ text: 'theirs', dirty: false, diskStamp: { mtime: 2 } });
    expect(byPath('a.md').outside).toBeUndefined();

    edit('a.md', 'mine again');
    disk.set('a.md', ['theirs again', 3]);
    await applyOutsideChanges('notes', [{ path: 'a.md', kind: 'changed' }], reader);
    keepMine(id);
    expect(byPath('a.md')).toMatchObject({ text: 'mine again', dirty: true, diskStamp: { mtime: 2 } });
    expect(byPath('a.md').outside).toBeUndefined();
  });
});

describe('files that come and go', () => {
  it('drops a clean document of a deleted file, but keeps the one being read and an edited one, marked', async () => {
    open({ 'a.md': 'A', 'b.md': 'B', 'c.md': 'C', 'd.md': 'D' }, 'a.md');
    edit('c.md', 'C mine');
    for (const p of ['a.md', 'b.md', 'c.md']) disk.delete(p);
    await applyOutsideChanges(
      'notes',
      ['a.md', 'b.md', 'c.md'].map((path) => ({ path, kind: 'removed' as const })),
      reader,
    );
    expect(s().files.map((d) => d.path)).toEqual(['a.md', 'c.md', 'd.md']);
    expect(byPath('a.md').outside).toEqual({ kind: 'deleted' });
    expect(byPath('c.md')).toMatchObject({ text: 'C mine', outside: { kind: 'deleted' } });
    expect(s().activeId).toBe(byPath('a.md').id);
  });

  it('follows a folder that was removed or added whole, and ignores hidden and package folders', async () => {
    open({ 'a.md': 'A', 'sub/x.md': 'X', 'sub/y.md': 'Y' }, 'a.md');
    disk.delete('sub/x.md');
    disk.delete('sub/y.md');
    disk.set('new/deep/n.md', ['N', 1]);
    disk.set('.git/h.md', ['no', 1]);
    disk.set('node_modules/p/readme.md', ['no', 1]);
    await applyOutsideChanges(
      'notes',
      [
        { path: 'sub', kind: 'removed' },
        { path: 'new', kind: 'added' },
        { path: '.git/h.md', kind: 'added' },
        { path: 'node_modules/p/readme.md', kind: 'added' },
      ],
      reader,
    );
    expect(s().files.map((d) => d.path)).toEqual(['a.md', 'new/deep/n.md']);
    expect(byPath('new/deep/n.md')).toMatchObject({ name: 'n.md', text: 'N', dirty: false });
  });

  it('brings a burst of thousands of new files in with one update of the list', async () => {
    open({ 'a.md': 'A' }, 'a.md');
    const changes = [];
    for (let i = 0; i < 3000; i++) {
      disk.set(`gen/f${i}.md`, [`F${i}`, 1]);
      changes.push({ path: `gen/f${i}.md`, kind: 'added' as const });
    }
    let updates = 0;
    let last = s().files;
    const stop = workspaceStore.subscribe((st) => {
      if (st.files !== last) updates++;
      last = st.files;
    });
    // Handed in three pieces while the first look is still reading.
    await Promise.all([
      applyOutsideChanges('notes', changes.slice(0, 1000), reader),
      applyOutsideChanges('notes', changes.slice(1000, 2000), reader),
      applyOutsideChanges('notes', changes.slice(2000), reader),
    ]);
    stop();
    expect(s().files).toHaveLength(3001);
    expect(updates).toBeLessThanOrEqual(2);
  });
});

describe('the line diff', () => {
  it('faces equal lines, pairs a replaced run, and leaves a lone insertion or removal one-sided', () => {
    expect(lineDiff('a\nb\nc\nd\n', 'a\nB\nc\nnew\nd\n')).toEqual([
      { kind: 'same', left: 'a', right: 'a' },
      { kind: 'changed', left: 'b', right: 'B' },
      { kind: 'same', left: 'c', right: 'c' },
      { kind: 'added', left: null, right: 'new' },
      { kind: 'same', left: 'd', right: 'd' },
    ]);
    expect(lineDiff('x\ny', 'x').map((r) => r.kind)).toEqual(['same', 'removed']);
  });
});
