// Documents through the browser's own facilities: File System Access pickers
// and handles, the hidden file and folder inputs, dropped files and folders,
// and the one folder remembered across visits.
import {
  directoryEntries,
  ensurePermission,
  hasQueryPermission,
  isAbort,
  pickers,
  queryPermission,
  requestPermission,
  type PickerType,
} from './fs-access';
import { loadRememberedFolderHandle, rememberFolderHandle } from './handle-db';
import { markdownFilePattern, nextDocId, plural, type DiskStamp, type WorkspaceDoc } from './helpers';
import { confirmReplaceSource } from './replace-guard';
import { applyRescan } from './rescan';
import { workspaceStore } from './store';

export { openHandleDb, rememberFolderHandle, loadRememberedFolderHandle } from './handle-db';

export interface WalkEntry {
  handle: FileSystemFileHandle;
  path: string;
  name: string;
}

export const openPickerTypes: PickerType[] = [
  {
    description: 'Markdown & text',
    accept: { 'text/markdown': ['.md', '.markdown', '.mdx'], 'text/plain': ['.txt'] },
  },
];

const store = () => workspaceStore.getState();

export async function openFilesBrowser(): Promise<boolean> {
  const picker = pickers().showOpenFilePicker;
  if (!picker) return false;
  try {
    const handles = await picker.call(window, {
      id: 'vlx',
      multiple: true,
      excludeAcceptAllOption: false,
      types: openPickerTypes,
    });
    const docs: WorkspaceDoc[] = [];
    for (const handle of handles) {
      const file = await handle.getFile();
      docs.push({
        id: nextDocId(),
        name: handle.name,
        path: handle.name,
        group: 'Open files',
        text: await file.text(),
        dirty: false,
        handle,
        diskStamp: stampOf(file),
      });
    }
    if (docs.length) {
      store().addSource(docs, 'Open files', { replace: false });
      store().showToast(`Opened ${docs.length} file${plural(docs.length)}`);
    }
    return true;
  } catch (error) {
    return isAbort(error);
  }
}

export async function openFolderBrowser(): Promise<boolean> {
  const picker = pickers().showDirectoryPicker;
  if (!picker) return false;
  try {
    const directory = await picker.call(window, { id: 'vlx', mode: 'read' });
    await loadDirectoryHandle(directory, () => {
      store().setDirHandle(directory);
      void rememberFolderHandle(directory);
    });
    return true;
  } catch (error) {
    return isAbort(error);
  }
}

export async function walkDirectoryHandle(
  directory: FileSystemDirectoryHandle,
  prefix: string,
  out: WalkEntry[],
): Promise<void> {
  for await (const [name, handle] of directoryEntries(directory)) {
    if (name.startsWith('.')) continue;
    const path = prefix ? `${prefix}/${name}` : name;
    if (handle.kind === 'directory') {
      if (name === 'node_modules') continue;
      await walkDirectoryHandle(handle as FileSystemDirectoryHandle, path, out);
    } else if (markdownFilePattern.test(name)) {
      out.push({ handle: handle as FileSystemFileHandle, path, name });
    }
  }
}

// The File is a snapshot: its size and time belong to the very bytes read.
function stampOf(file: File): DiskStamp {
  return { size: file.size, mtime: file.lastModified };
}

async function readEntry(entry: WalkEntry, group: string): Promise<WorkspaceDoc> {
  const file = await entry.handle.getFile();
  return {
    id: nextDocId(),
    name: entry.name,
    path: entry.path,
    group,
    text: await file.text(),
    dirty: false,
    handle: entry.handle,
    diskStamp: stampOf(file),
  };
}

// The walk lists first; the files are then read one after another.
async function readDirectory(directory: FileSystemDirectoryHandle, group: string): Promise<WorkspaceDoc[]> {
  const entries: WalkEntry[] = [];
  await walkDirectoryHandle(directory, '', entries);
  const docs: WorkspaceDoc[] = [];
  for (const entry of entries) docs.push(await readEntry(entry, group));
  return docs;
}

// `accepted` runs once the folder is read and any unsaved edits it would
// replace were given up, so a declined replacement leaves everything as it was.
export async function loadDirectoryHandle(
  directory: FileSystemDirectoryHandle,
  accepted?: () => void,
): Promise<void> {
  const group = directory.name;
  const docs = await readDirectory(directory, group);
  if (!(await confirmReplaceSource(group))) return;
  accepted?.();
  store().addSource(docs, group, { replace: true, isFolder: true, handle: directory });
  store().showToast(`Loaded ${docs.length} markdown file${plural(docs.length)} from \u201C${group}\u201D`);
}

export async function refreshHandleSource(
  group: string,
  directory: FileSystemDirectoryHandle,
): Promise<void> {
  if (hasQueryPermission(directory)) {
    try {
      if (!(await ensurePermission(directory, 'read'))) {
        store().showToast('Permission needed to refresh');
        return;
      }
    } catch {
      // A permission step that fails outright is not a refusal: try the re-scan.
    }
  }
  try {
    const fresh = await readDirectory(directory, group);
    const added = applyRescan(group, fresh);
    store().showToast(
      added > 0 ? `Refreshed \u2014 ${added} new file${plural(added)}` : 'Refreshed \u2014 up to date',
    );
  } catch {
    // The list stays as it was; nothing is reported.
  }
}

async function readPlainFile(file: File, group: string, path: string): Promise<WorkspaceDoc> {
  return { id: nextDocId(), name: file.name, path, group, text: await file.text(), dirty: false };
}

export async function openPickedFiles(files: Iterable<File> | ArrayLike<File>): Promise<void> {
  const chosen = Array.from(files);
  const docs = await Promise.all(chosen.map((f) => readPlainFile(f, 'Open files', f.name)));
  store().addSource(docs, 'Open files', { replace: false });
}

export async function openPickedFolder(files: Iterable<File> | ArrayLike<File>): Promise<void> {
  const kept = Array.from(files).filter((f) => markdownFilePattern.test(f.name));
  if (kept.length === 0) {
    store().showToast('No markdown files in that folder');
    return;
  }
  const group = (kept[0].webkitRelativePath ?? '').split('/')[0] || 'Folder';
  const docs = await Promise.all(kept.map((f) => readPlainFile(f, group, f.webkitRelativePath || f.name)));
  if (!(await confirmReplaceSource(group))) return;
  store().addSource(docs, group, { replace: true, isFolder: true });
}

interface HandleItem {
  kind: string;
  getAsFileSystemHandle?(): Promise<FileSystemHandle | null | undefined>;
}

export async function openDropped(dataTransfer: DataTransfer): Promise<void> {
  // Everything the transfer holds is taken before the first wait: its items
  // and files may no longer be readable once the drop event has returned.
  const items = Array.from((dataTransfer.items ?? []) as ArrayLike<HandleItem>);
  const files = Array.from(dataTransfer.files ?? []);
  const usable = items.filter((i) => i.kind === 'file' && typeof i.getAsFileSystemHandle === 'function');
  const pending = usable.map((i) => i.getAsFileSystemHandle!().catch(() => null));

  for (const promise of pending) {
    const handle = await promise;
    if (!handle || handle.kind !== 'directory') continue;
    const directory = handle as FileSystemDirectoryHandle;
    const group = directory.name;
    const docs = await readDirectory(directory, group);
    if (docs.length === 0) continue;
    if (!(await confirmReplaceSource(group))) return;
    store().setDirHandle(directory);
    void rememberFolderHandle(directory);
    store().addSource(docs, group, { replace: true, isFolder: true, handle: directory });
    store().showToast(`Loaded ${docs.length} files from \u201C${group}\u201D`);
    return;
  }

  const kept = files.filter((f) => markdownFilePattern.test(f.name));
  if (kept.length === 0) {
    store().showToast('Drop .md / .markdown files');
    return;
  }
  const docs: WorkspaceDoc[] = [];
  for (const file of kept) docs.push(await readPlainFile(file, 'Open files', file.name));
  store().addSource(docs, 'Open files', { replace: false });
}

export async function restoreLastFolder(): Promise<void> {
  try {
    const directory = await loadRememberedFolderHandle();
    if (!directory) return;
    if ((await queryPermission(directory, 'read')) === 'granted') {
      await loadDirectoryHandle(directory, () => store().setDirHandle(directory));
    } else {
      store().setRestoreHandle(directory);
    }
  } catch {
    // A folder that cannot be restored is simply not restored.
  }
}

export async function reopenLastFolder(): Promise<void> {
  const directory = store().restoreHandle;
  if (!directory) return;
  try {
    if ((await requestPermission(directory, 'read')) !== 'granted') {
      store().showToast(`Permission needed to reopen \u201C${directory.name}\u201D`);
      return;
    }
    await loadDirectoryHandle(directory, () => {
      store().setDirHandle(directory);
      store().setRestoreHandle(null);
    });
  } catch {
    store().showToast(`Couldn\u2019t reopen \u201C${directory.name}\u201D`);
  }
}
