// The web app's documents: files and folders the user handed to the page
// through the browser's pickers (or a drop), as file-system handles. Every
// step checks for the part of the API it needs: browsers offer different
// subsets of it.
import {
  ensurePermission,
  folderAt,
  hasQueryPermission,
  isAbort,
  notFound,
  pickers,
  stampOf,
  walkDirectoryHandle,
  type MovableFileHandle,
  type PickerType,
  type WalkEntry,
} from './fs-access';
import { rememberFolderHandle } from './handle-db';
import { startBrowserWatch } from './browser-watch';
import { plural } from './helpers';
import { workspaceStore } from './store';
import {
  documentFileKind,
  type DocumentSource,
  type FileOrigin,
  type FolderOrigin,
  type ListedFile,
} from './source';

// The browser's pickers name types by media type: .txt is plain text.
const pickerTypes: PickerType[] = [
  {
    description: documentFileKind.name,
    accept: {
      'text/markdown': documentFileKind.extensions.filter((e) => e !== 'txt').map((e) => `.${e}`),
      'text/plain': ['.txt'],
    },
  },
];

function handleOf(file: FileOrigin): FileSystemFileHandle {
  if (file.kind !== 'handle') throw new Error('Not a file of this browser');
  return file.handle;
}

function rootOf(folder: FolderOrigin): FileSystemDirectoryHandle {
  if (folder.kind !== 'handle') throw new Error('Not a folder of this browser');
  return folder.handle;
}

const handleFile = (handle: FileSystemFileHandle): FileOrigin => ({ kind: 'handle', handle });

function split(path: string): [string, string] {
  const cut = path.lastIndexOf('/');
  return [cut < 0 ? '' : path.slice(0, cut), path.slice(cut + 1)];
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

// A handle's move replaces a file of the same name without a word, so where
// the file's folder is known (a folder source it was read from), the name is
// looked up there first. True when another entry already has that name.
async function nameTakenBeside(
  handle: FileSystemFileHandle,
  root: FileSystemDirectoryHandle | undefined,
  path: string,
  newName: string,
): Promise<boolean> {
  if (!root) return false;
  let folder: FileSystemDirectoryHandle;
  try {
    const [dir, oldName] = split(path);
    folder = await folderAt(root, dir);
    // Only a folder that really holds this file tells anything about the name.
    if (!(await (await folder.getFileHandle(oldName)).isSameEntry(handle))) return false;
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

// Files the user just chose in the save picker: choosing one is the
// permission to write it.
const chosenToSave = new WeakSet<FileSystemFileHandle>();

export const handleSource: DocumentSource = {
  kind: 'handle',
  writeFailure: 'ask',
  words: {
    loaded: (count, group) => `Loaded ${count} markdown file${plural(count)} from \u201C${group}\u201D`,
    refreshed: (added) =>
      added > 0 ? `Refreshed \u2014 ${added} new file${plural(added)}` : 'Refreshed \u2014 up to date',
    saved: (name, inPlace) => (inPlace ? `Saved to ${name}` : `Saved ${name}`),
    renameKept: (name) => `Renamed \u2014 use Save to write \u201C${name}\u201D to disk`,
    refreshFailed: null,
  },
  pickedFilesFiltered: false,

  // Without a picker (or with one that fails) the page's plain file input
  // takes over.
  async pickFiles() {
    const picker = pickers().showOpenFilePicker;
    if (!picker) return 'none';
    try {
      const handles = await picker.call(window, {
        id: 'vlx',
        multiple: true,
        excludeAcceptAllOption: false,
        types: pickerTypes,
      });
      return handles.length ? handles.map(handleFile) : null;
    } catch (error) {
      return isAbort(error) ? null : 'none';
    }
  },

  async pickFolder() {
    const picker = pickers().showDirectoryPicker;
    if (!picker) return 'none';
    try {
      return { kind: 'handle', handle: await picker.call(window, { id: 'vlx', mode: 'read' }) };
    } catch (error) {
      return isAbort(error) ? null : 'none';
    }
  },

  // A refusal or a failure of the picker other than the user's cancel
  // leaves the download.
  async pickSaveTarget(suggestedName) {
    const picker = pickers().showSaveFilePicker;
    if (!picker) return 'none';
    try {
      const handle = await picker.call(window, { id: 'vlx', suggestedName, types: pickerTypes });
      chosenToSave.add(handle);
      return handleFile(handle);
    } catch (error) {
      return isAbort(error) ? null : 'none';
    }
  },

  folderName(folder) {
    return rootOf(folder).name;
  },

  // The folder comes back at the next visit, with the user's permission.
  opened(folder) {
    const root = rootOf(folder);
    workspaceStore.getState().setDirHandle(root);
    void rememberFolderHandle(root);
  },

  async mayRefresh(folder) {
    const root = rootOf(folder);
    if (!hasQueryPermission(root)) return true;
    try {
      return await ensurePermission(root, 'read');
    } catch {
      // A permission step that fails outright is not a refusal: try the re-scan.
      return true;
    }
  },

  async list(folder, under = '') {
    const out: WalkEntry[] = [];
    await walkDirectoryHandle(await folderAt(rootOf(folder), under), under, out);
    return out.map((e): ListedFile => ({ file: handleFile(e.handle), path: e.path, name: e.name }));
  },

  async isFolder(folder, path) {
    try {
      await folderAt(rootOf(folder), path);
      return true;
    } catch (error) {
      if (notFound(error)) return false;
      throw error;
    }
  },

  async resolve(folder, path) {
    const [dir, name] = split(path);
    try {
      return handleFile(await (await folderAt(rootOf(folder), dir)).getFileHandle(name));
    } catch (error) {
      if (notFound(error)) return null;
      throw error;
    }
  },

  async read(file) {
    const snapshot = await handleOf(file).getFile();
    return { text: await snapshot.text(), stamp: stampOf(snapshot) };
  },

  async stat(file) {
    try {
      return stampOf(await handleOf(file).getFile());
    } catch (error) {
      if (notFound(error)) return null;
      throw error;
    }
  },

  async write(file, text) {
    const handle = handleOf(file);
    if (typeof handle.createWritable !== 'function') throw new Error('This file cannot be written');
    if (!chosenToSave.has(handle) && !(await ensurePermission(handle, 'readwrite')))
      throw new Error('Writing was not allowed');
    await writeThroughHandle(handle, text);
    try {
      return stampOf(await handle.getFile());
    } catch {
      return undefined;
    }
  },

  // Only inside an open folder: its folder made again if it went too.
  async recreate(_file, folder, path) {
    if (folder?.kind !== 'handle') return null;
    try {
      if (!(await ensurePermission(folder.handle, 'readwrite'))) return null;
      const [dir, name] = split(path);
      const parent = await folderAt(folder.handle, dir, true);
      try {
        // Made again meanwhile (by whoever deleted it): that file, and the
        // save asks before replacing it.
        return { file: handleFile(await parent.getFileHandle(name)), made: false };
      } catch {
        return { file: handleFile(await parent.getFileHandle(name, { create: true })), made: true };
      }
    } catch {
      return null;
    }
  },

  async rename(file, newName, folder, path) {
    const handle = handleOf(file);
    const root = folder?.kind === 'handle' ? folder.handle : undefined;
    if (await nameTakenBeside(handle, root, path, newName)) return null;
    return (await moveFileHandle(handle, newName)) ? file : null;
  },

  async same(a, b) {
    if (a.kind !== 'handle' || b.kind !== 'handle') return false;
    try {
      return await a.handle.isSameEntry(b.handle);
    } catch {
      return false;
    }
  },

  watch() {
    startBrowserWatch(handleSource);
  },
};
