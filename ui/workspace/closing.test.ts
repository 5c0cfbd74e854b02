// Closing the desktop window with unsaved work, against a fake host bridge
// over an in-memory disk: the page's side of the question and of "Save all".
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setPendingWriteBack } from '../editor/pending';
import { closeRequestEvent, listenForCloseRequests } from './closing';
import { openFolder } from './documents';
import { initialWorkspaceData, workspaceStore } from './store';
import { FakeHost } from './testing/fake-host';

const s = () => workspaceStore.getState();
let host: FakeHost;
let stop: () => void;

// What the host does: dispatch the request and read whether the page took it.
function requestClose(): boolean {
  return !window.dispatchEvent(new Event(closeRequestEvent, { cancelable: true }));
}

async function settled(): Promise<void> {
  for (let i = 0; i < 50; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}

async function question(): Promise<string> {
  for (let i = 0; i < 100 && !s().confirm; i++) await settled();
  return s().confirm?.title ?? '';
}

beforeEach(async () => {
  localStorage.clear();
  workspaceStore.setState({ ...initialWorkspaceData });
  host = new FakeHost({ '/d/a.md': 'a', '/d/b.md': 'b' });
  window.__VELDRANE__ = { isHost: true, invoke: (c, a, o) => host.invoke(c, a, o) };
  host.dialogs.push(['/d']);
  await openFolder();
  stop = listenForCloseRequests();
});

afterEach(async () => {
  // A question left open is answered, so the next test starts with none.
  s().settleConfirm(false);
  await settled();
  stop();
  delete window.__VELDRANE__;
  setPendingWriteBack(null);
});

const edit = (name: string, text: string) => {
  s().openDoc(s().files.find((d) => d.name === name)!.id);
  s().updateActiveText(text);
};

describe('a close request', () => {
  it('goes through at once with nothing unsaved', async () => {
    expect(requestClose()).toBe(false);
    await settled();
    expect(s().confirm).toBeNull();
  });

  it('counts the edit still on its way from the Visual lens', async () => {
    s().openDoc(s().files[0].id);
    setPendingWriteBack(() => s().updateActiveText('typed just now'));
    expect(requestClose()).toBe(true);
    expect(await question()).toBe('Save changes to 1 document before closing?');
  });

  it.each([
    ['cancel', false, { '/d/a.md': 'a', '/d/b.md': 'b' }],
    ['alt', true, { '/d/a.md': 'a', '/d/b.md': 'b' }],
    ['ok', true, { '/d/a.md': 'A2', '/d/b.md': 'B2' }],
  ] as const)('answered %s: closes %s, the disk then %j', async (answer, closes, disk) => {
    edit('a.md', 'A2');
    edit('b.md', 'B2');
    expect(requestClose()).toBe(true);
    expect(await question()).toBe('Save changes to 2 documents before closing?');
    expect(s().confirm).toMatchObject({ ok: 'Save all', alt: 'Close without saving', cancel: 'Cancel' });
    s().settleConfirm(answer === 'ok' ? true : answer === 'alt' ? 'alt' : false);
    await settled();
    await settled();
    expect(host.closed).toBe(closes);
    expect({ '/d/a.md': host.text('/d/a.md'), '/d/b.md': host.text('/d/b.md') }).toEqual(disk);
    expect(s().files.some((d) => d.dirty)).toBe(answer !== 'ok');
  });

  it('stays open when one save of "Save all" does not happen', async () => {
    // A draft whose place is not given, then a file that cannot be written.
    s().newDoc();
    s().updateActiveText('draft');
    host.dialogs.push(null);
    requestClose();
    await question();
    s().settleConfirm(true);
    await settled();
    expect(host.closed).toBe(false);
    expect(s().files.find((d) => d.name === 'Untitled.md')?.dirty).toBe(true);

    edit('a.md', 'A3');
    host.unreadable.add('/d/a.md');
    host.dialogs.push('/d/draft.md');
    requestClose();
    await question();
    s().settleConfirm(true);
    await settled();
    await settled();
    expect(host.closed).toBe(false);
    expect(host.text('/d/draft.md')).toBe('draft');
    expect(s().toast?.msg).toBe('Could not save file');
    expect(s().files.find((d) => d.name === 'a.md')?.dirty).toBe(true);
  });
});
