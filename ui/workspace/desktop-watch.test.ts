// The desktop app's outside changes from the host's reports to the side
// panel, against a fake host bridge over an in-memory disk: the bridge is the
// boundary, everything on this side of it is real.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from './testing/fake-host';

let host: FakeHost;
let workspace: typeof import('./store');
const s = () => workspace.workspaceStore.getState();
// By path: the side panel's own order is not what these tests are about.
const byPath = <T extends { path: string }>(docs: T[]) =>
  [...docs].sort((a, b) => a.path.localeCompare(b.path));
const listing = () => byPath(s().files).map((d) => [d.path, d.text, d.dirty]);

// Each test gets modules of its own: the watch starts once per page.
beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  host = new FakeHost({ '/w/notes/a.md': 'a', '/w/notes/sub/b.md': 'b', '/w/notes/gone.md': 'gone' });
  window.__VELDRANE__ = { isHost: true, invoke: (c, a, o) => host.invoke(c, a, o) };
  workspace = await import('./store');
  const { openFolder } = await import('./documents');
  const { startDesktopWatch } = await import('./desktop-watch');
  const { hostServices, hostSource } = await import('./host-source');
  host.dialogs.push('/w/notes');
  await openFolder();
  startDesktopWatch(await hostServices(), hostSource);
  await expect.poll(() => host.watched.at(-1)).toEqual({ folders: ['/w/notes'], files: [] });
});

afterEach(() => {
  delete window.__VELDRANE__;
});

describe('outside changes reported by the host', () => {
  it('looks every source over afresh when a burst was too large to list, and keeps unsaved edits', async () => {
    s().openDoc(s().files.find((d) => d.path === 'sub/b.md')!.id);
    s().updateActiveText('my b');
    // Another program: a changed file, a new one in a new folder, one gone,
    // and the file being edited here changed too; the host only says "too
    // many to list".
    host.put('/w/notes/a.md', 'a, changed');
    host.put('/w/notes/new/c.md', 'c');
    host.files.delete('/w/notes/gone.md');
    host.put('/w/notes/sub/b.md', 'b, changed');
    host.report({ events: [], overflow: true });

    await expect.poll(listing).toEqual([
      ['a.md', 'a, changed', false],
      ['new/c.md', 'c', false],
      ['sub/b.md', 'my b', true],
    ]);
    const edited = s().files.find((d) => d.path === 'sub/b.md')!;
    expect(edited.outside).toMatchObject({ kind: 'changed', text: 'b, changed' });
  });

  it('sorts a listed burst into its folder, and one report for a file this side saved changes nothing', async () => {
    const before = s().files;
    // Unchanged size and time: nothing is read, nothing replaced.
    host.report({ events: [{ path: '/w/notes/a.md', kind: 'changed' }], overflow: false });
    host.put('/w/notes/sub/d.md', 'd');
    host.report({ events: [{ path: '/w/notes/sub/d.md', kind: 'added' }], overflow: false });
    await expect
      .poll(() => byPath(s().files).map((d) => d.path))
      .toEqual(['a.md', 'gone.md', 'sub/b.md', 'sub/d.md']);
    expect(s().files.find((d) => d.path === 'a.md')).toBe(before.find((d) => d.path === 'a.md'));
  });
});
