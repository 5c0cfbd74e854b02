// Saving, renaming and downloading the active document. Text goes back to
// where it came from (a path on disk through the desktop host, or a browser
// file handle); otherwise a place is asked for, and in a browser without a
// save picker the text is downloaded.
import { flushPendingWriteBack } from '../editor/pending';
import { baseName, hostStamp, markdownDialogFilters } from './desktop-files';
import { ensurePermission, isAbort, pickers, type MovableFileHandle, type PickerType } from './fs-access';
import { activeDoc, markdownFilePattern, sameStamp, type DiskStamp, type WorkspaceDoc } from './helpers';
import { recreateFile } from './browser-watch';
import { isDesktopHost, loadHostServices } from './host';
import { workspaceStore } from './store';

export const savePickerTypes: PickerType[] = [
  { description: 'Markdown', accept: { 'text/markdown': ['.md', '.markdown', '.mdx'] } },
];

const store = () => workspaceStore.getState();

interface Attachment {
  handle?: FileSystemFileHandle;
  nativePath?: string;
  name: string;
  path: string;
}

// A save marks clean only the document it wrote, and only while that
// document still holds the text written: edits typed while the save waited
// for permission, a picker or the disk stay unsaved, and switching to
// another document meanwhile does not mark that one clean. The file link is
// kept either way, since the file now exists there.
function markSaved(id: string, written: string, attach?: Attachment): void {
  const s = store();
  const doc = s.files.find((d) => d.id === id);
  if (!doc) return;
  const clean = doc.text === written;
  if (s.activeId === id && clean) {
    if (attach?.handle) s.assignHandleToActive(attach.handle, attach.name, attach.path);
    else if (attach?.nativePath !== undefined)
      s.assignNativePathToActive(attach.nativePath, attach.name, attach.path);
    else s.setActiveClean();
    return;
  }
  patchDoc(id, (d) => ({ ...d, ...attach, dirty: clean ? false : d.dirty }));
}

// The stamp of what is now on disk goes with the document whether or not
// it is still clean: the disk holds the text this save wrote.
function recordStamp(id: string, diskStamp: DiskStamp | undefined): void {
  patchDoc(id, (d) => {
    const next = { ...d };
    if (diskStamp) next.diskStamp = diskStamp;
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
async function confirmOverwriteChanged(doc: WorkspaceDoc, now: DiskStamp | undefined) {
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

async function fileStamp(handle: FileSystemFileHandle): Promise<DiskStamp | undefined> {
  try {
    const file = await handle.getFile();
    return { size: file.size, mtime: file.lastModified };
  } catch {
    return undefined;
  }
}

async function writeThroughHandle(handle: FileSystemFileHandle, text: string): Promise<void> {
  const writable = await handle.createWritable();
  try {
    await writable.write(text);
    await writable.close();
  } catch (error) {
    await writable.abort().catch(() => undefined);
    throw error;
  }
}

export type SaveOutcome = 'saved' | 'cancelled' | 'failed';

// Writes one document through the desktop host: to its own file, or, for a
// draft, to a place the user picks. Reports what happened in a toast and in
// the value, so that a caller saving several can stop at the first that did
// not save.
export async function saveDocDesktop(id: string): Promise<SaveOutcome> {
  const doc = store().files.find((d) => d.id === id);
  if (!doc) return 'failed';
  try {
    const host = await loadHostServices();
    if (!host) throw new Error('The desktop host is not present');
    let target = doc.nativePath;
    if (!target) {
      const answer = await host.saveDialog({
        title: 'Save Markdown file',
        defaultPath: doc.name,
        filters: markdownDialogFilters,
      });
      if (!answer) return 'cancelled';
      target = answer;
    }
    if (target === doc.nativePath && !(await confirmOverwriteChanged(doc, await hostStamp(host, target))))
      return 'cancelled';
    // A file deleted outside may have taken its folder with it: Save makes
    // the folder again, where the file was.
    if (target === doc.nativePath && doc.outside?.kind === 'deleted')
      await host.makeDir(await host.dirname(target)).catch(() => undefined);
    await host.writeTextFile(target, doc.text);
    const written = await hostStamp(host, target);
    const name = baseName(target);
    markSaved(doc.id, doc.text, { nativePath: target, name, path: name });
    recordStamp(doc.id, written);
    store().showToast(`Saved to ${name}`);
    return 'saved';
  } catch {
    store().showToast('Could not save file');
    return 'failed';
  }
}

export async function saveDesktop(): Promise<boolean> {
  if (!isDesktopHost()) return false;
  flushPendingWriteBack();
  const doc = activeDoc(store());
  if (!doc) {
    store().showToast('No document open');
    return true;
  }
  await saveDocDesktop(doc.id);
  return true;
}

// Every document with unsaved changes, one after another; a draft is shown
// before its place is asked for. True only when every one was written.
export async function saveAllDesktop(): Promise<boolean> {
  flushPendingWriteBack();
  const ids = store()
    .files.filter((d) => d.dirty)
    .map((d) => d.id);
  for (const id of ids) {
    const doc = store().files.find((d) => d.id === id);
    if (!doc?.dirty) continue;
    if (!doc.nativePath) store().openDoc(id);
    if ((await saveDocDesktop(id)) !== 'saved') return false;
  }
  return true;
}

export async function saveActive(): Promise<void> {
  try {
    if (await saveDesktop()) return;
    flushPendingWriteBack();
    const doc = activeDoc(store());
    if (!doc) {
      store().showToast('No document open');
      return;
    }
    const text = doc.text;

    // A file deleted outside is made again where it was.
    const again = doc.outside?.kind === 'deleted' ? await recreateFile(doc) : null;
    const handle = again?.handle ?? doc.handle;
    if (handle && typeof handle.createWritable === 'function') {
      try {
        if (await ensurePermission(handle, 'readwrite')) {
          if (!again?.made && !(await confirmOverwriteChanged(doc, await fileStamp(handle)))) return;
          await writeThroughHandle(handle, text);
          markSaved(
            doc.id,
            text,
            handle === doc.handle ? undefined : { handle, name: doc.name, path: doc.path },
          );
          recordStamp(doc.id, await fileStamp(handle));
          store().showToast(`Saved to ${doc.name}`);
          return;
        }
      } catch {
        // Refused or failing: ask for a place instead.
      }
    }

    const picker = pickers().showSaveFilePicker;
    if (picker) {
      try {
        const handle = await picker.call(window, {
          id: 'vlx',
          suggestedName: doc.name,
          types: savePickerTypes,
        });
        await writeThroughHandle(handle, text);
        markSaved(doc.id, text, { handle, name: handle.name, path: handle.name });
        recordStamp(doc.id, await fileStamp(handle));
        store().showToast(`Saved ${handle.name}`);
        return;
      } catch (error) {
        if (isAbort(error)) return;
      }
    }

    downloadDoc({ ...doc, text });
    markSaved(doc.id, text);
  } catch {
    // Saving never fails outward; every branch above reports for itself.
  }
}

export async function renameHostFile(path: string, newName: string): Promise<string | undefined> {
  if (!isDesktopHost()) return undefined;
  try {
    const host = await loadHostServices();
    if (!host) return undefined;
    const target = await host.joinPath(await host.dirname(path), newName);
    await host.renameFile(path, target);
    return target;
  } catch {
    return undefined;
  }
}

export async function moveFileHandle(handle: FileSystemFileHandle, newName: string): Promise<boolean> {
  const movable = handle as unknown as MovableFileHandle;
  if (typeof movable.move !== 'function') return false;
  try {
    if (!(await ensurePermission(handle, 'readwrite'))) return false;
    await movable.move(newName);
    return true;
  } catch {
    return false;
  }
}

// A handle's move replaces a file of the same name without a word, so where
// the document's folder is known (a folder source it was read from), the name
// is looked up there first. True when another entry already has that name.
async function nameTakenBeside(doc: WorkspaceDoc, newName: string): Promise<boolean> {
  const root = store().sourceHandles[doc.group];
  if (!root || !doc.handle) return false;
  let folder = root;
  try {
    const segments = doc.path.split('/');
    const oldName = segments.pop() ?? '';
    for (const segment of segments) folder = await folder.getDirectoryHandle(segment);
    // Only a folder that really holds this file tells anything about the name.
    if (!(await (await folder.getFileHandle(oldName)).isSameEntry(doc.handle))) return false;
  } catch {
    return false;
  }
  for (const probe of [() => folder.getFileHandle(newName), () => folder.getDirectoryHandle(newName)]) {
    try {
      await probe();
      return true;
    } catch {
      // Not there as this kind of entry.
    }
  }
  return false;
}

export async function renameActive(newName: string): Promise<void> {
  const doc = activeDoc(store());
  if (!doc) return;
  let name = newName.trim();
  if (!name) return;
  if (!markdownFilePattern.test(name)) name += '.md';
  if (name === doc.name) return;

  if (doc.handle) {
    const moved = !(await nameTakenBeside(doc, name)) && (await moveFileHandle(doc.handle, name));
    renameDoc(doc.id, name, !moved);
    store().showToast(
      moved ? `Renamed to ${name}` : `Renamed \u2014 use Save to write \u201C${name}\u201D to disk`,
    );
    return;
  }

  if (doc.nativePath !== undefined) {
    const target = await renameHostFile(doc.nativePath, name);
    if (target !== undefined) {
      if (store().activeId === doc.id) store().assignNativePathToActive(target, name, name);
      else patchDoc(doc.id, (d) => ({ ...d, nativePath: target, name, path: name, dirty: false }));
      // Moving the file writes nothing: edits that were unsaved stay marked
      // unsaved, or closing the document would drop them without a question.
      if (doc.dirty || current(doc.id)?.text !== doc.text) patchDoc(doc.id, (d) => ({ ...d, dirty: true }));
      store().showToast(`Renamed to ${name}`);
    } else {
      renameDoc(doc.id, name, true);
      store().showToast(`Renamed - use Save to write "${name}" to disk`);
    }
    return;
  }

  store().renameActiveFile(name, false);
  store().showToast(`Renamed to ${name}`);
}

// The rename actions work on the active document. Should the user have moved
// to another one while the disk answered, the renamed document still gets its
// new name and file link, and the other one is left alone.
function renameDoc(id: string, name: string, detach: boolean): void {
  if (store().activeId === id) {
    store().renameActiveFile(name, detach);
    return;
  }
  patchDoc(id, (d) => {
    const renamed: WorkspaceDoc = { ...d, name, path: d.group ? `${d.group}/${name}` : name };
    if (detach) {
      delete renamed.handle;
      delete renamed.nativePath;
      renamed.dirty = true;
    }
    return renamed;
  });
}

function current(id: string): WorkspaceDoc | undefined {
  return store().files.find((d) => d.id === id);
}

function patchDoc(id: string, patch: (doc: WorkspaceDoc) => WorkspaceDoc): void {
  workspaceStore.setState((s) => ({ files: s.files.map((d) => (d.id === id ? patch(d) : d)) }));
}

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
