import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createWorkspaceStore,
  docKey,
  escapeHtml,
  filterDocs,
  markdownFilePattern,
  nextDocId,
  type WorkspaceDoc,
} from './store';

function doc(name: string, group = 'Open files', extra: Partial<WorkspaceDoc> = {}): WorkspaceDoc {
  return {
    id: nextDocId(),
    name,
    path: name,
    group,
    text: `# ${name}`,
    dirty: false,
    origin: { kind: 'none' },
    ...extra,
  };
}

let store = createWorkspaceStore();
const s = () => store.getState();

beforeEach(() => {
  localStorage.clear();
  store = createWorkspaceStore();
});

describe('helpers', () => {
  it('builds keys, filters, escapes and recognises Markdown names', () => {
    expect(docKey({ group: 'notes', path: 'a/b.md' })).toBe('notes\u241Fa/b.md');
    expect(docKey({ group: undefined as unknown as string, path: 'x.md' })).toBe('\u241Fx.md');
    expect(escapeHtml(`a&b<c>"d"'e`)).toBe("a&amp;b&lt;c&gt;&quot;d&quot;'e");
    expect(escapeHtml(42)).toBe('42');

    const docs = [doc('Alpha.md'), doc('beta.md', 'g', { path: 'Sub/beta.md' })];
    expect(filterDocs(docs, '   ')).toBe(docs);
    expect(filterDocs(docs, ' ALP ')).toEqual([docs[0]]);
    expect(filterDocs(docs, 'sub/')).toEqual([docs[1]]);

    for (const name of ['a.md', 'README.MD', 'x.markdown', 'y.mdx', 'z.TXT'])
      expect(markdownFilePattern.test(name), name).toBe(true);
    for (const name of ['notes.markdown.bak', 'md', 'a.mdown', 'a.md.txt.pdf'])
      expect(markdownFilePattern.test(name), name).toBe(false);
    expect(nextDocId()).toMatch(/^f\d+$/);
  });
});

describe('store mechanics', () => {
  it('changes nothing for an identical state and passes new and previous state to listeners', () => {
    const listener = vi.fn();
    store.subscribe(listener);
    store.setState((st) => st);
    expect(listener).not.toHaveBeenCalled();
    const before = s();
    s().setQuery('x');
    expect(listener).toHaveBeenCalledWith(s(), before);
  });

  it('updateActiveText replaces only the active record and the list', () => {
    s().addSource([doc('a.md'), doc('b.md'), doc('c.md')], 'Open files');
    s().openDoc(s().files[1].id);
    const [a, b, c] = s().files;
    const list = s().files;
    s().updateActiveText('new');
    expect(s().files).not.toBe(list);
    expect(s().files[0]).toBe(a);
    expect(s().files[2]).toBe(c);
    expect(s().files[1]).not.toBe(b);
    expect(s().files[1]).toMatchObject({ text: 'new', dirty: true });
    s().updateActiveText('newer', false);
    expect(s().files[1].dirty).toBe(true);
    s().setActiveClean();
    s().updateActiveText('quiet', false);
    expect(s().files[1]).toMatchObject({ text: 'quiet', dirty: false });
  });
});

describe('addSource', () => {
  it('sorts by group and then by name as the side panel lists them, numbers by value', () => {
    s().addSource([doc('b.md', 'x'), doc('file10.md', 'x'), doc('a.md', 'x'), doc('file2.md', 'x')], 'x');
    s().addSource([doc('z.md')], 'Drafts', { replace: false });
    expect(s().files.map((d) => d.group + '/' + d.name)).toEqual([
      'Drafts/z.md',
      'x/a.md',
      'x/b.md',
      'x/file2.md',
      'x/file10.md',
    ]);
  });

  it.each([
    {
      case: 'existing document with the same key wins, edits kept, active unchanged',
      run() {
        s().addSource([doc('a.md'), doc('b.md')], 'Open files', { replace: false });
        s().openDoc(s().files[1].id);
        s().updateActiveText('edited');
        localStorage.removeItem('vlx-last');
        const dup = doc('b.md');
        s().addSource([dup], 'Open files', { replace: false });
        expect(s().files.filter((d) => d.name === 'b.md')).toHaveLength(1);
        expect(s().files.find((d) => d.name === 'b.md')).toMatchObject({ text: 'edited', dirty: true });
        expect(s().files.some((d) => d.id === dup.id)).toBe(false);
        expect(s().activeId).toBe(s().files[1].id);
      },
    },
    {
      case: 'the first of two incoming documents with one key wins',
      run() {
        const first = doc('a.md');
        s().addSource([first, doc('a.md')], 'Open files');
        expect(s().files).toHaveLength(1);
        expect(s().files[0].id).toBe(first.id);
        expect(s().activeId).toBe(first.id);
      },
    },
    {
      case: 'the remembered key opens, even from another group',
      run() {
        const kept = doc('keep.md', 'notes');
        s().addSource([kept], 'notes');
        s().openDoc(kept.id);
        s().addSource([doc('new.md')], 'Open files', { replace: false });
        expect(s().activeId).toBe(kept.id);
      },
    },
    {
      case: 'after clearToWelcome the first incoming document opens',
      run() {
        s().addSource([doc('a.md')], 'Open files');
        s().clearToWelcome();
        const incoming = [doc('y.md'), doc('x.md')];
        s().addSource(incoming, 'Open files', { replace: false });
        expect(s().activeId).toBe(incoming[0].id);
      },
    },
    {
      case: 'open false opens nothing; replace discards the group only',
      run() {
        s().addSource([doc('a.md', 'g'), doc('b.md', 'g')], 'g', { open: false });
        s().addSource([doc('o.md')], 'Open files', { open: false });
        s().addSource([doc('c.md', 'elsewhere')], 'g', { open: false });
        expect(s().activeId).toBeNull();
        expect(s().files.map((d) => `${d.group}/${d.name}`)).toEqual(['g/c.md', 'Open files/o.md']);
      },
    },
  ])('$case', ({ run }) => run());

  it('records folders and where each can be read again without dropping older entries', () => {
    const handle = { name: 'h' } as FileSystemDirectoryHandle;
    s().addSource([], 'a', { isFolder: true, origin: { kind: 'handle', handle }, open: true });
    s().addSource([], 'a', { isFolder: true });
    s().addSource([], 'b', { isFolder: true, origin: { kind: 'host', root: '/x/b' } });
    expect(s().folderSources).toEqual(['a', 'b']);
    expect(s().folderOrigins).toEqual({ a: { kind: 'handle', handle }, b: { kind: 'host', root: '/x/b' } });
    expect(s().activeId).toBeNull();
  });
});

describe('closeDoc', () => {
  const setup = (query = '') => {
    s().addSource(
      ['ann.md', 'bob.md', 'cy.md', 'dee.md'].map((n) => doc(n)),
      'Open files',
    );
    s().setQuery(query);
    return s().files.map((d) => d.id);
  };

  it.each([
    { case: 'middle: the one now at its place', query: '', close: 1, opens: 'cy.md' },
    { case: 'last: the one before it', query: '', close: 3, opens: 'cy.md' },
    { case: 'filter hides the neighbour: the first visible', query: 'dee', close: 1, opens: 'dee.md' },
    { case: 'filter hides everything: the neighbour anyway', query: 'zzz', close: 1, opens: 'cy.md' },
  ])('$case', async ({ query, close, opens }) => {
    const ids = setup(query);
    s().openDoc(ids[close]);
    await s().closeDoc(ids[close]);
    expect(s().files.find((d) => d.id === s().activeId)?.name).toBe(opens);
  });

  it('leaves the active document when closing another, and shows welcome after the last', async () => {
    const ids = setup();
    s().openDoc(ids[0]);
    await s().closeDoc(ids[2]);
    expect(s().activeId).toBe(ids[0]);
    for (const id of [ids[0], ids[1], ids[3]]) await s().closeDoc(id);
    expect(s().activeId).toBeNull();
    expect(localStorage.getItem('vlx-last')).toBeNull();
    await s().closeDoc('missing');
  });

  it('asks before discarding edits, the name as text, and keeps the document on Cancel', async () => {
    s().addSource([doc('<b>x</b>.md')], 'Open files');
    s().updateActiveText('edited');
    const id = s().activeId!;
    const closing = s().closeDoc(id);
    expect(s().confirm).toEqual({
      title: 'Discard changes?',
      msg: [{ file: '<b>x</b>.md' }, ' has unsaved changes. Close it and discard them?'],
      ok: 'Discard',
      cancel: 'Cancel',
    });
    s().settleConfirm(false);
    await closing;
    expect(s().confirm).toBeNull();
    expect(s().files[0]).toMatchObject({ id, dirty: true });
    const again = s().closeDoc(id);
    s().settleConfirm(true);
    await again;
    expect(s().files).toEqual([]);
  });
});

describe('removeSource', () => {
  it('asks with the group as text, then opens the first remaining document even when filtered out', async () => {
    s().addSource([doc('x.md', 'a<b'), doc('y.md', 'a<b')], 'a<b', {
      isFolder: true,
      origin: { kind: 'host', root: '/r' },
    });
    s().addSource([doc('z.md')], 'Open files', { replace: false });
    s().openDoc(s().files.find((d) => d.name === 'x.md')!.id);
    s().updateActiveText('dirty');
    s().toggleGroup('a<b');
    s().setQuery('nothing matches');
    const removing = s().removeSource('a<b');
    expect(s().confirm?.msg).toEqual([
      'Some files in ',
      { folder: 'a<b' },
      ' have unsaved changes. Close it and discard them?',
    ]);
    expect(s().confirm).toMatchObject({ title: 'Close folder?', ok: 'Close', cancel: 'Cancel' });
    s().settleConfirm(true);
    await removing;
    expect(s().files.map((d) => d.name)).toEqual(['z.md']);
    expect(s().activeId).toBe(s().files[0].id);
    expect(s().folderSources).toEqual([]);
    expect(s().folderOrigins).toEqual({});
    expect(s().collapsedGroups).toEqual(['a<b']);
    expect(s().toast?.msg).toBe('Closed \u201Ca<b\u201D');
    await s().removeSource('gone');
    expect(s().toast?.msg).toBe('Closed \u201Cgone\u201D');
  });
});

describe('newDoc, stepFile, rename', () => {
  it('makes two drafts newest first with distinct paths', () => {
    s().setView('raw');
    s().newDoc();
    s().newDoc();
    expect(s().files.map((d) => [d.name, d.path, d.group, d.dirty])).toEqual([
      ['Untitled.md', 'Untitled-n1.md', 'Drafts', true],
      ['Untitled.md', 'Untitled-n0.md', 'Drafts', true],
    ]);
    expect(s().activeId).toBe('n1');
    expect(s().view).toBe('visual');
    expect(localStorage.getItem('vlx-view')).toBe('visual');
    expect(localStorage.getItem('vlx-last')).toBe('Drafts\u241FUntitled-n1.md');
    expect(s().toast).toEqual({ id: 2, msg: 'New document started' });
    expect(s().folderSources).toEqual([]);
  });

  it.each([
    { case: 'forward from the last visible stays', query: '', active: 'c.md', delta: 1, opens: 'c.md' },
    { case: 'back from the first stays', query: '', active: 'a.md', delta: -1, opens: 'a.md' },
    { case: 'nothing active: forward opens the second', query: '', active: null, delta: 1, opens: 'b.md' },
    { case: 'nothing active: back opens the first', query: '', active: null, delta: -1, opens: 'a.md' },
    { case: 'active hidden by the filter counts as 0', query: 'c', active: 'a.md', delta: 1, opens: 'c.md' },
  ] as const)('stepFile: $case', ({ query, active, delta, opens }) => {
    s().addSource(
      ['a.md', 'b.md', 'c.md'].map((n) => doc(n)),
      'Open files',
    );
    if (active) s().openDoc(s().files.find((d) => d.name === active)!.id);
    else s().clearToWelcome();
    s().setQuery(query);
    s().stepFile(delta);
    expect(s().files.find((d) => d.id === s().activeId)?.name).toBe(opens);
  });

  it('stepFile with nothing visible does nothing', () => {
    s().addSource([doc('a.md')], 'Open files');
    s().clearToWelcome();
    s().setQuery('zzz');
    s().stepFile(1);
    expect(s().activeId).toBeNull();
  });

  it('renames beside the old name, detaching on request, and remembers the new key', () => {
    const handle = {} as FileSystemFileHandle;
    s().addSource(
      [
        doc('a.md', 'notes', { origin: { kind: 'handle', handle } }),
        doc('b.md', 'notes', { path: 'sub/b.md' }),
      ],
      'notes',
    );
    s().openDoc(s().files[1].id);
    s().renameActiveFile('0.md', false);
    expect(s().files.map((d) => d.name)).toEqual(['a.md', '0.md']);
    // Still in its folder: the path names the file a refresh will find.
    expect(s().files[1].path).toBe('sub/0.md');
    expect(localStorage.getItem('vlx-last')).toBe('notes\u241Fsub/0.md');
    s().openDoc(s().files[0].id);
    s().renameActiveFile('c.md', true);
    expect(s().files[0]).toMatchObject({ name: 'c.md', path: 'c.md', dirty: true, origin: { kind: 'none' } });
  });
});

describe('preferences', () => {
  it.each([
    {
      stored: {},
      expected: { view: 'visual', railCollapsed: false, docTheme: 'light', collapsedGroups: [] },
    },
    {
      stored: { 'vlx-view': 'raw', 'vlx-rail': '1', 'vlx-doc': 'dark', 'vlx-collapsed': '["a","b"]' },
      expected: { view: 'raw', railCollapsed: true, docTheme: 'dark', collapsedGroups: ['a', 'b'] },
    },
    {
      stored: { 'vlx-view': 'RAW', 'vlx-rail': '0', 'vlx-doc': 'sepia', 'vlx-collapsed': '{' },
      expected: { view: 'visual', railCollapsed: false, docTheme: 'light', collapsedGroups: [] },
    },
    {
      stored: { 'vlx-collapsed': '["a",1]' },
      expected: { collapsedGroups: [] },
    },
    { stored: { 'vlx-collapsed': '"a"' }, expected: { collapsedGroups: [] } },
  ])('hydrates $stored', ({ stored, expected }) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    localStorage.setItem('vlx-color', '#f00');
    s().hydratePrefs();
    expect(s()).toMatchObject(expected);
    expect(localStorage.getItem('vlx-color')).toBeNull();
  });

  it('persists the toggles and setters', () => {
    // Read back at start, or set by the layout for the moment: not the user's
    // choice, so not written.
    localStorage.setItem('vlx-doc', 'dark');
    s().hydratePrefs();
    store.setState({ railCollapsed: true });
    expect({ ...localStorage }).toEqual({ 'vlx-doc': 'dark' });
    store.setState({ railCollapsed: false });
    s().toggleRail();
    s().setDocTheme('dark');
    s().toggleGroup('a');
    s().toggleGroup('b');
    s().toggleGroup('a');
    expect({ ...localStorage }).toMatchObject({
      'vlx-rail': '1',
      'vlx-doc': 'dark',
      'vlx-collapsed': '["b"]',
    });
    s().toggleView();
    expect(s().view).toBe('visual');
    s().addSource([doc('a.md')], 'Open files', { open: false });
    s().toggleView();
    expect(s().view).toBe('raw');
    expect(localStorage.getItem('vlx-view')).toBe('raw');
  });

  it('keeps every action working when storage throws', async () => {
    const spies = (['getItem', 'setItem', 'removeItem'] as const).map((m) =>
      vi.spyOn(Storage.prototype, m).mockImplementation(() => {
        throw new DOMException('full', 'QuotaExceededError');
      }),
    );
    try {
      s().hydratePrefs();
      s().newDoc();
      s().addSource([doc('a.md')], 'Open files', { replace: false });
      s().toggleRail();
      s().setView('raw');
      s().toggleGroup('g');
      s().renameActiveFile('x.md', false);
      await s().closeDoc(s().files[1].id);
      s().clearToWelcome();
      expect(s()).toMatchObject({ view: 'raw', railCollapsed: true, collapsedGroups: ['g'], activeId: null });
    } finally {
      spies.forEach((spy) => spy.mockRestore());
    }
  });
});

describe('toasts and confirmations', () => {
  it('counts toasts, repeats included, and fills confirmation defaults', async () => {
    s().showToast('a');
    s().showToast('a');
    expect(s().toast).toEqual({ id: 2, msg: 'a' });
    s().clearToast();
    s().showToast('b');
    expect(s().toast).toEqual({ id: 1, msg: 'b' });

    const first = s().askConfirm({ title: null, msg: '', ok: undefined });
    expect(s().confirm).toEqual({ title: 'Are you sure?', msg: [], ok: 'OK', cancel: 'Cancel' });
    const second = s().askConfirm({ title: '' });
    expect(await first).toBe(false);
    expect(s().confirm?.title).toBe('');
    s().settleConfirm(true);
    expect(await second).toBe(true);
    s().settleConfirm(true);
    expect(s().confirm).toBeNull();
  });
});
