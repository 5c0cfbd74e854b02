// The desktop app's start: opening what the host hands over, and reporting
// what is open afterwards, against a fake host bridge over an in-memory disk.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { restoreAtStart } from './desktop-session';
import { initialWorkspaceData, workspaceStore } from './store';
import { FakeHost } from './testing/fake-host';

const s = () => workspaceStore.getState();
let host: FakeHost;

async function until(check: () => boolean): Promise<void> {
  const deadline = Date.now() + 10_000;
  while (!check() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  if (!check()) throw new Error('condition never became true');
}

beforeEach(() => {
  localStorage.clear();
  workspaceStore.setState({ ...initialWorkspaceData });
  host = new FakeHost({ '/w/book/one.md': '1', '/w/book/two.md': '2', '/w/loose.md': 'L' });
  window.__VELDRANE__ = { isHost: true, invoke: (c, a, o) => host.invoke(c, a, o) };
});

afterEach(() => {
  delete window.__VELDRANE__;
});

describe('the desktop start', () => {
  it('opens the folders and files it is given, shows the active one and names the missing', async () => {
    host.startSession = {
      folders: ['/w/book'],
      files: ['/w/loose.md'],
      active: '/w/book/two.md',
      missing: ['/w/gone.md'],
    };
    await restoreAtStart();
    expect(s().files.map((d) => [d.group, d.path])).toEqual([
      ['book', 'one.md'],
      ['book', 'two.md'],
      ['Open files', 'loose.md'],
    ]);
    expect(s().files.find((d) => d.id === s().activeId)?.origin).toEqual({
      kind: 'host',
      path: '/w/book/two.md',
    });
    expect(s().toast?.msg).toBe('Could not open 1 item, no longer there: \u201Cgone.md\u201D');
    // What the start opened is remembered, without what is gone.
    await until(() => host.savedSessions.length > 0);
    expect(host.savedSessions).toEqual([
      { folders: ['/w/book'], files: ['/w/loose.md'], active: '/w/book/two.md' },
    ]);
  });

  it(
    'reports what is open a moment after it changes: folders, loose files and the active file',
    { timeout: 30_000 },
    async () => {
      host.startSession = { folders: ['/w/book'], files: [], active: '', missing: [] };
      await restoreAtStart();
      s().newDoc(); // a draft has no file: not part of what is remembered
      s().openDoc(s().files.find((d) => d.path === 'two.md')!.id);
      await until(() => host.savedSessions.length > 0);
      expect(host.savedSessions.at(-1)).toEqual({
        folders: ['/w/book'],
        files: [],
        active: '/w/book/two.md',
      });
      await s().removeSource('book');
      await until(() => (host.savedSessions.at(-1) as { folders: string[] }).folders.length === 0);
    },
  );
});
