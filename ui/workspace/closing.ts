// Closing the desktop window. The host asks the page before it closes (the
// window's close button, Close Window, Quit, Ctrl+Q) by dispatching
// "veldrane:close-request" on the window. With nothing unsaved the request is
// let through and the window closes at once; otherwise the page takes it
// over, asks the user, and closes the window itself once every document is
// saved or the user chose to let the changes go.
import { flushPendingWriteBack } from '../editor/pending';
import { plural } from './helpers';
import { loadHostServices } from './host';
import { discardJournal } from './journal';
import { saveAll } from './documents';
import { workspaceStore } from './store';

export const closeRequestEvent = 'veldrane:close-request';

const store = () => workspaceStore.getState();

function unsavedCount(): number {
  return store().files.filter((d) => d.dirty).length;
}

async function closeWindow(): Promise<void> {
  const host = await loadHostServices();
  await host?.closeWindow();
}

let asking = false;

async function askThenClose(): Promise<void> {
  asking = true;
  try {
    const count = unsavedCount();
    const choice = await store().askChoice({
      title: `Save changes to ${count} document${plural(count)} before closing?`,
      msg: 'Changes that are not saved will be lost.',
      ok: 'Save all',
      alt: 'Close without saving',
      cancel: 'Cancel',
    });
    if (choice === 'cancel') return;
    // Every save must succeed: a failed write or a cancelled place for a
    // draft keeps the window open with everything still unsaved in it.
    if (choice === 'ok' && !(await saveAll())) return;
    // The user let the edits go: they do not come back at the next start.
    if (choice === 'alt') await discardJournal();
    await closeWindow();
  } catch {
    store().showToast('Could not close the window');
  } finally {
    asking = false;
  }
}

function onCloseRequest(event: Event): void {
  // Edits typed a moment ago may still be on their way into the store.
  flushPendingWriteBack();
  if (unsavedCount() === 0) return;
  event.preventDefault();
  // A second request while the question is up leaves it where it is.
  if (!asking) void askThenClose();
}

export function listenForCloseRequests(): () => void {
  window.addEventListener(closeRequestEvent, onCloseRequest);
  return () => window.removeEventListener(closeRequestEvent, onCloseRequest);
}
