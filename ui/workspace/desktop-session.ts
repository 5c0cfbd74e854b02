// What the desktop app opens at start, and what it remembers for the next
// start. The host decides what may be opened (the command line's files and
// folders, or what was open when the app last closed, and nothing the user
// never gave it); the page opens it and reports what is open as it changes.
import { restoreLastFolder } from './browser-files';
import { loadFolder, readDoc } from './documents';
import { plural, type WorkspaceDoc } from './helpers';
import { isDesktopHost, loadHostServices } from './host';
import { startJournal } from './journal';
import type { StartSession } from './host-bridge';
import { hostPathOf, lastSegment } from './source';
import { workspaceStore, type WorkspaceState } from './store';

const store = () => workspaceStore.getState();

export interface OpenSession {
  folders: string[];
  files: string[];
  active: string;
}

/** What is open now, as the host keeps it: paths only. */
export function openSession(state: WorkspaceState): OpenSession {
  const folders: string[] = [];
  for (const group of state.folderSources) {
    const folder = state.folderOrigins[group];
    if (folder?.kind === 'host') folders.push(folder.root);
  }
  const files: string[] = [];
  for (const doc of state.files) {
    const at = hostPathOf(doc.origin);
    if (at !== undefined && !state.folderSources.includes(doc.group)) files.push(at);
  }
  const active = hostPathOf(state.files.find((d) => d.id === state.activeId)?.origin) ?? '';
  return { folders, files, active };
}

async function openStarted(start: StartSession): Promise<void> {
  for (const folder of start.folders) {
    try {
      await loadFolder({ kind: 'host', root: folder });
    } catch {
      start.missing.push(folder);
    }
  }
  const docs: WorkspaceDoc[] = [];
  for (const file of start.files) {
    try {
      docs.push(await readDoc({ kind: 'host', path: file }, 'Open files'));
    } catch {
      start.missing.push(file);
    }
  }
  if (docs.length) store().addSource(docs, 'Open files', { replace: false, open: false });
  const active = store().files.find((d) => hostPathOf(d.origin) === start.active) ?? docs[docs.length - 1];
  if (active) store().openDoc(active.id);
  else if (store().activeId === null && store().files.length) store().openDoc(store().files[0].id);
  if (start.missing.length) {
    const names = start.missing.map((p) => `\u201C${lastSegment(p)}\u201D`).join(', ');
    const count = start.missing.length;
    store().showToast(`Could not open ${count} item${plural(count)}, no longer there: ${names}`);
  }
}

let saving: number | null = null;
let lastSent = '';

// Reports what is open a moment after it changes; the same state twice is
// sent once.
function sendSoon(): void {
  if (saving !== null) window.clearTimeout(saving);
  saving = window.setTimeout(send, 400);
}

function send(): void {
  saving = null;
  const payload = JSON.stringify(openSession(store()));
  if (payload === lastSent) return;
  lastSent = payload;
  void loadHostServices()
    .then((host) => host?.saveSession(JSON.parse(payload) as OpenSession))
    .catch(() => {
      // Not remembered this time; the next change tries again.
      lastSent = '';
    });
}

function rememberOpenSession(): () => void {
  return workspaceStore.subscribe((state, previous) => {
    if (
      state.files === previous.files &&
      state.activeId === previous.activeId &&
      state.folderSources === previous.folderSources &&
      state.folderOrigins === previous.folderOrigins
    )
      return;
    sendSoon();
  });
}

/** The desktop session at start (or the browser's remembered folder). */
export async function restoreAtStart(): Promise<void> {
  if (!isDesktopHost()) {
    await restoreLastFolder();
    await startJournal();
    return;
  }
  try {
    const host = await loadHostServices();
    if (host) await openStarted(await host.startSession());
  } catch {
    store().showToast('Could not reopen the last folders');
  }
  // Only after the start: an empty workspace must not replace the
  // remembered session before it is opened. What the start opened is
  // remembered at once (the command line's files, without what is gone).
  rememberOpenSession();
  sendSoon();
  // What the last run left unsaved comes back into what was just reopened;
  // documents it adds are remembered as they come.
  await startJournal();
}
