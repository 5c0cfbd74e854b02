// The web app's own ways in, beside the pickers of its document source: the
// hidden file and folder inputs, dropped files and folders, and the one
// folder remembered across visits.
import { queryPermission, requestPermission } from './fs-access';
import { loadRememberedFolderHandle, rememberFolderHandle } from './handle-db';
import { loadFolder, readFolder } from './documents';
import { handleSource } from './handle-source';
import { markdownFilePattern, nextDocId, type WorkspaceDoc } from './helpers';
import { confirmReplaceSource } from './replace-guard';
import { noOrigin, type FolderOrigin } from './source';
import { workspaceStore } from './store';

export { openHandleDb, rememberFolderHandle, loadRememberedFolderHandle } from './handle-db';

const store = () => workspaceStore.getState();

const folderOf = (handle: FileSystemDirectoryHandle): FolderOrigin => ({ kind: 'handle', handle });

// Read through a plain input: a copy, with no way back to the file.
async function readPlainFile(file: File, group: string, path: string): Promise<WorkspaceDoc> {
  return {
    id: nextDocId(),
    name: file.name,
    path,
    group,
    text: await file.text(),
    dirty: false,
    origin: noOrigin,
  };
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
    const docs = await readFolder(handleSource, folderOf(directory), group);
    if (docs.length === 0) continue;
    if (!(await confirmReplaceSource(group))) return;
    store().setDirHandle(directory);
    void rememberFolderHandle(directory);
    store().addSource(docs, group, { replace: true, isFolder: true, origin: folderOf(directory) });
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
      await loadFolder(folderOf(directory), () => store().setDirHandle(directory), handleSource);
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
    await loadFolder(
      folderOf(directory),
      () => {
        store().setDirHandle(directory);
        store().setRestoreHandle(null);
      },
      handleSource,
    );
  } catch {
    store().showToast(`Couldn\u2019t reopen \u201C${directory.name}\u201D`);
  }
}
