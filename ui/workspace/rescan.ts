// Folds a fresh scan of a folder source into the workspace. It runs after
// every file has been read, on the state as it is then, so an edit made
// while the scan waited for the disk is never overwritten and a document
// closed meanwhile does not come back.
import { flushPendingWriteBack } from '../editor/pending';
import type { WorkspaceDoc } from './helpers';
import { workspaceStore } from './store';

/** Returns how many documents were new. */
export function applyRescan(group: string, fresh: WorkspaceDoc[]): number {
  // Edits typed a moment ago count: a document they reached is dirty, and
  // keeps them.
  flushPendingWriteBack();
  const store = workspaceStore.getState();
  let activeReplaced = false;
  const byPath = new Map(fresh.map((d) => [d.path, d]));
  const kept: WorkspaceDoc[] = [];
  for (const doc of store.files) {
    if (doc.group !== group) continue;
    const match = byPath.get(doc.path);
    if (!match) {
      // Unsaved edits survive a deleted file; a clean document goes with it.
      if (doc.dirty) kept.push(doc);
      continue;
    }
    byPath.delete(doc.path);
    if (doc.dirty) {
      kept.push(doc);
      continue;
    }
    // A clean document takes the disk's text and that text's stamp together;
    // the editor shows it at once (below), so the stamp always describes
    // the text being edited.
    const updated: WorkspaceDoc = { ...doc, text: match.text, diskStamp: match.diskStamp };
    if (doc.id === store.activeId && match.text !== doc.text) activeReplaced = true;
    updated.origin = match.origin;
    kept.push(updated);
  }
  const added = [...byPath.values()];
  store.replaceSourceFiles(group, [...kept, ...added]);
  if (activeReplaced) workspaceStore.setState((s) => ({ textRevision: s.textRevision + 1 }));
  leaveVanishedActive();
  return added.length;
}

// After a re-scan the active document may be gone: show the first one left.
export function leaveVanishedActive(): void {
  const s = workspaceStore.getState();
  if (s.activeId === null || s.files.some((d) => d.id === s.activeId)) return;
  if (s.files.length) s.openDoc(s.files[0].id);
  else s.clearToWelcome();
}
