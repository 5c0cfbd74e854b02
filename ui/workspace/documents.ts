// Opening, refreshing, saving and renaming documents: each flow written
// once, over the app's document source (the desktop host's files, or the
// browser's file handles). What differs between the two apps is in the
// sources, not here.
import { flushPendingWriteBack } from '../editor/pending';
import { handleSource } from './handle-source';
import {
  markdownFilePattern,
  nextDocId,
  plural,
  sameStamp,
  type DiskStamp,
  type WorkspaceDoc,
} from './helpers';
import { isDesktopHost } from './host';
import { hostSource } from './host-source';
import { confirmReplaceSource } from './replace-guard';
import { applyRescan } from './rescan';
import {
  eachLimited,
  fileOf,
  lastSegment,
  type DocumentSource,
  type FileOrigin,
  type FolderOrigin,
  type ListedFile,
} from './source';
import { activeDoc, workspaceStore } from './store';

const store = () => workspaceStore.getState();

/** The document source of this app. */
export function pageSource(): DocumentSource {
  return isDesktopHost() ? hostSource : handleSource;
}

/** The source a file belongs to. */
export function sourceOf(file: FileOrigin): DocumentSource {
  return file.kind === 'host' ? hostSource : handleSource;
}

function nameOf(file: FileOrigin): string {
  return file.kind === 'host' ? lastSegment(file.path) : file.handle.name;
}

/** One file read as a document of a group, under its bare name. */
export async function readDoc(file: FileOrigin, group: string): Promise<WorkspaceDoc> {
  const name = nameOf(file);
  const { text, stamp } = await sourceOf(file).read(file);
  return {
    id: nextDocId(),
    name,
    path: name,
    group,
    text,
    dirty: false,
    origin: file,
    ...(stamp && { diskStamp: stamp }),
  };
}

// The whole tree is listed first, then its files are read a few at a time;
// the documents come out in listing order, and the first failure ends the
// read. A listing's size and time of each file serve as its stamp, taken
// before the read.
export async function readFolder(
  source: DocumentSource,
  folder: FolderOrigin,
  group: string,
): Promise<WorkspaceDoc[]> {
  const listed = await source.list(folder);
  const docs = await eachLimited(listed, async (file: ListedFile): Promise<WorkspaceDoc> => {
    const { text, stamp } = await source.read(file.file, file.stamp);
    const doc: WorkspaceDoc = {
      id: '',
      name: file.name,
      path: file.path,
      group,
      text,
      dirty: false,
      origin: file.file,
    };
    if (stamp) doc.diskStamp = stamp;
    return doc;
  });
  for (const doc of docs) doc.id = nextDocId();
  return docs;
}

/**
 * Opens a folder as a source. `accepted` runs once the folder is read and
 * any unsaved edits it would replace were given up, so a declined
 * replacement leaves everything as it was. Throws when it cannot be read.
 */
export async function loadFolder(
  folder: FolderOrigin,
  accepted?: () => void,
  source: DocumentSource = sourceOfFolder(folder),
): Promise<void> {
  const group = source.folderName(folder);
  const docs = await readFolder(source, folder, group);
  if (!(await confirmReplaceSource(group))) return;
  accepted?.();
  store().addSource(docs, group, { replace: true, isFolder: true, origin: folder });
  store().showToast(source.words.loaded(docs.length, group));
}

function sourceOfFolder(folder: FolderOrigin): DocumentSource {
  return folder.kind === 'host' ? hostSource : handleSource;
}

/** Open files: true when handled here, false to fall back on the file input. */
export async function openFiles(): Promise<boolean> {
  const source = pageSource();
  try {
    const picked = await source.pickFiles();
    if (picked === 'none') return false;
    if (!picked) return true;
    const kept = source.pickedFilesFiltered
      ? picked.filter((file) => markdownFilePattern.test(nameOf(file)))
      : picked;
    if (kept.length === 0) {
      store().showToast('No markdown files selected');
      return true;
    }
    const docs = await Promise.all(kept.map((file) => readDoc(file, 'Open files')));
    store().addSource(docs, 'Open files', { replace: false });
    store().showToast(`Opened ${docs.length} file${plural(docs.length)}`);
  } catch {
    store().showToast('Could not open files');
  }
  return true;
}

/** Open folder: true when handled here, false to fall back on the folder input. */
export async function openFolder(): Promise<boolean> {
  const source = pageSource();
  try {
    const picked = await source.pickFolder();
    if (picked === 'none') return false;
    if (!picked) return true;
    await loadFolder(picked, () => source.opened?.(picked), source);
  } catch {
    store().showToast('Could not open folder');
  }
  return true;
}

export async function refreshSource(group: string): Promise<void> {
  const folder = store().folderOrigins[group];
  if (!folder) {
    store().showToast('This source can\u2019t be refreshed');
    return;
  }
  const source = sourceOfFolder(folder);
  if (source.mayRefresh && !(await source.mayRefresh(folder))) {
    store().showToast('Permission needed to refresh');
    return;
  }
  try {
    const fresh = await readFolder(source, folder, group);
    const added = applyRescan(group, fresh);
    store().showToast(source.words.refreshed(added));
  } catch {
    // The list stays as it was.
    if (source.words.refreshFailed) store().showToast(source.words.refreshFailed);
  }
}

// ── Saving ────────────────────────────────────────────────────────────────

export type SaveOutcome = 'saved' | 'cancelled' | 'failed';

// A save marks clean only the document it wrote, and only while that
// document still holds the text written: edits typed while the save waited
// for permission, a dialog or the disk stay unsaved, and switching to
// another document meanwhile does not mark that one clean. The link to the
// file is kept either way, since the file now exists there. The stamp of
// what is now on disk goes with it whether or not it is still clean.
// A download leaves the file (if any) as it was: no stamp to take.
function markSaved(
  id: string,
  written: string,
  stamp: DiskStamp | undefined | 'download',
  attach?: { file: FileOrigin; name: string; path: string },
): void {
  store().patchDoc(id, (d) => {
    const next: WorkspaceDoc = { ...d, dirty: d.text === written ? false : d.dirty };
    if (attach) Object.assign(next, { origin: attach.file, name: attach.name, path: attach.path });
    if (stamp === 'download') return next;
    if (stamp) next.diskStamp = stamp;
    else delete next.diskStamp;
    // Whatever another program did to the file, this save's text is there now.
    delete next.outside;
    return next;
  });
}

// Another program changed the file since it was read or last saved here:
// the user decides whether this save replaces that version. Without a stamp
// (nothing known about the file) or without the file (nothing to lose) the
// save goes ahead.
async function confirmOverwriteChanged(doc: WorkspaceDoc, now: DiskStamp | null): Promise<boolean> {
  if (!doc.diskStamp || !now || sameStamp(doc.diskStamp, now)) return true;
  return store().askConfirm({
    title: 'File changed on disk',
    msg: [
      { file: doc.name },
      ' was changed by another program since it was opened or last saved. Save anyway and replace that version?',
    ],
    ok: 'Replace',
    cancel: 'Cancel',
  });
}

const stampOrNull = (source: DocumentSource, file: FileOrigin) => source.stat(file).catch(() => null);

/**
 * Writes one document: to its own file, or, for a document without one, to
 * a place the user picks (in a browser without a save dialog, a download).
 * Reports what happened in a notice and in the value, so that a caller
 * saving several can stop at the first that did not save.
 */
export async function saveDoc(id: string): Promise<SaveOutcome> {
  const doc = store().files.find((d) => d.id === id);
  if (!doc) return 'failed';
  const text = doc.text;
  const source = pageSource();
  const fail = (): SaveOutcome => {
    store().showToast('Could not save file');
    return 'failed';
  };
  try {
    // A file deleted outside is made again where it was.
    let target = fileOf(doc.origin);
    let made = false;
    if (doc.outside?.kind === 'deleted') {
      const again = await source.recreate(target, store().folderOrigins[doc.group], doc.path);
      target = again?.file ?? target;
      made = again?.made ?? false;
    }
    if (target && target.kind === source.kind) {
      try {
        if (!made && !(await confirmOverwriteChanged(doc, await stampOrNull(source, target))))
          return 'cancelled';
        const stamp = await source.write(target, text);
        // The same file, or the one made again in its place.
        const same = target === doc.origin;
        const name = same ? doc.name : nameOf(target);
        markSaved(id, text, stamp, same ? undefined : { file: target, name, path: doc.path });
        store().showToast(source.words.saved(name, true));
        return 'saved';
      } catch {
        // Refused or failing: the web app asks for a place instead.
        if (source.writeFailure === 'report') return fail();
      }
    }

    const picked = await source.pickSaveTarget(doc.name);
    if (picked === null) return 'cancelled';
    if (picked !== 'none') {
      try {
        const stamp = await source.write(picked, text);
        const name = nameOf(picked);
        markSaved(id, text, stamp, { file: picked, name, path: name });
        store().showToast(source.words.saved(name, false));
        return 'saved';
      } catch (error) {
        if (source.writeFailure === 'report') throw error;
      }
    }
    // The browser's last resort: the text as a download.
    downloadDoc({ ...doc, text });
    markSaved(id, text, 'download');
    return 'saved';
  } catch {
    return fail();
  }
}

export async function saveActive(): Promise<void> {
  flushPendingWriteBack();
  const doc = activeDoc(store());
  if (!doc) {
    store().showToast('No document open');
    return;
  }
  await saveDoc(doc.id);
}

// Every document with unsaved changes, one after another; one without a
// file is shown before its place is asked for. True only when every one
// was written.
export async function saveAll(): Promise<boolean> {
  flushPendingWriteBack();
  const ids = store()
    .files.filter((d) => d.dirty)
    .map((d) => d.id);
  for (const id of ids) {
    const doc = store().files.find((d) => d.id === id);
    if (!doc?.dirty) continue;
    if (!fileOf(doc.origin)) store().openDoc(id);
    if ((await saveDoc(id)) !== 'saved') return false;
  }
  return true;
}

// ── Renaming ──────────────────────────────────────────────────────────────

// The rename works on the active document. Should the user have moved to
// another one while the disk answered, the renamed document still gets its
// new name and file, and the other one is left alone.
export async function renameActive(newName: string): Promise<void> {
  const doc = activeDoc(store());
  if (!doc) return;
  let name = newName.trim();
  if (!name) return;
  if (!markdownFilePattern.test(name)) name += '.md';
  if (name === doc.name) return;

  const file = fileOf(doc.origin);
  if (!file) {
    store().renameDoc(doc.id, name, false);
    store().showToast(`Renamed to ${name}`);
    return;
  }
  const source = sourceOf(file);
  const moved = await source.rename(file, name, store().folderOrigins[doc.group], doc.path);
  if (!moved) {
    // The file stays as it was; the new name waits for the next save.
    store().renameDoc(doc.id, name, true);
    store().showToast(source.words.renameKept(name));
    return;
  }
  store().renameDoc(doc.id, name, false);
  store().patchDoc(doc.id, (d) => ({
    ...d,
    origin: moved,
    // Moving the file writes nothing: edits that were unsaved stay marked
    // unsaved, or closing the document would drop them without a question.
    dirty: doc.dirty || d.text !== doc.text,
  }));
  store().showToast(`Renamed to ${name}`);
}

// ── Downloads ─────────────────────────────────────────────────────────────

export function downloadBlob(fileName: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function downloadDoc(doc: WorkspaceDoc): void {
  downloadBlob(doc.name, new Blob([doc.text], { type: 'text/markdown' }));
  store().showToast(`Downloaded ${doc.name}`);
}
