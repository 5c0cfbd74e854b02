// Documents from the user's disk through the desktop host: its open dialog,
// folder listing and file reads. Outside the host every operation reports
// "not handled" and the entry points go on with the browser paths.
import { markdownFilePattern, nextDocId, plural, type DiskStamp, type WorkspaceDoc } from './helpers';
import { isDesktopHost, loadHostServices, type HostServices } from './host';
import { openFilesBrowser, openFolderBrowser, refreshHandleSource } from './browser-files';
import { confirmReplaceSource } from './replace-guard';
import { applyRescan } from './rescan';
import { workspaceStore } from './store';

export { isDesktopHost, loadHostServices };

export const markdownDialogFilters = [
  { name: 'Markdown & text', extensions: ['md', 'markdown', 'mdx', 'txt'] },
];

const store = () => workspaceStore.getState();

async function services(): Promise<HostServices> {
  const host = await loadHostServices();
  if (!host) throw new Error('The desktop host is not present');
  return host;
}

export function toPathList(result: string | string[] | null | undefined): string[] {
  if (result === null || result === undefined) return [];
  return Array.isArray(result) ? result : [result];
}

export function baseName(path: string): string {
  const segments = path.split(/[/\\]+/).filter(Boolean);
  return segments.length ? segments[segments.length - 1] : path;
}

// The stamp is taken before the read: a change that lands between the two
// then shows as a change at the next save (asked about once too often),
// never the other way round (a change overwritten without asking).
export async function hostStamp(host: HostServices, path: string): Promise<DiskStamp | undefined> {
  try {
    const { size, mtime } = await host.statFile(path);
    return { size, mtime };
  } catch {
    return undefined;
  }
}

export async function readHostFile(path: string, group = 'Open files'): Promise<WorkspaceDoc> {
  const host = await services();
  const name = baseName(path);
  const diskStamp = await hostStamp(host, path);
  return {
    id: nextDocId(),
    name,
    path: name,
    group,
    text: await host.readTextFile(path),
    dirty: false,
    nativePath: path,
    ...(diskStamp && { diskStamp }),
  };
}

// The host's own join for a name taken from one of its listings (never
// empty, never holding "/"), done here: one bridge call less per file.
function joinListed(folder: string, name: string): string {
  if (!folder) return name;
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

// Reads issued at once while a folder loads: enough to keep the host's
// bridge workers busy while this side decodes, few enough that a huge folder
// never holds thousands of requests (and their bytes) in flight.
const parallelReads = 8;

async function readAll<T, R>(items: T[], read: (item: T) => Promise<R>): Promise<R[]> {
  const out = new Array<R>(items.length);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && next < items.length) {
      const i = next++;
      try {
        out[i] = await read(items[i]);
      } catch (error) {
        failed = true;
        throw error;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallelReads, items.length) }, worker));
  return out;
}

export interface Listed {
  full: string;
  relative: string;
  name: string;
  diskStamp?: DiskStamp;
}

export async function listHostFolder(
  host: HostServices,
  folder: string,
  prefix: string,
  out: Listed[],
): Promise<void> {
  for (const entry of await host.readDir(folder)) {
    const name = entry.name;
    if (name.startsWith('.')) continue;
    const relative = prefix ? `${prefix}/${name}` : name;
    if (entry.isDirectory) {
      if (name === 'node_modules') continue;
      await listHostFolder(host, joinListed(folder, name), relative, out);
      continue;
    }
    if (!entry.isFile || !markdownFilePattern.test(name)) continue;
    const listed: Listed = { full: joinListed(folder, name), relative, name };
    if (typeof entry.size === 'number' && typeof entry.mtime === 'number')
      listed.diskStamp = { size: entry.size, mtime: entry.mtime };
    out.push(listed);
  }
}

// The whole tree is listed depth first, then its files are read a few at a
// time; the documents come out in listing order, and the first failure ends
// the scan. The listing's size and time of each file serve as its stamp,
// taken before the read.
export async function scanHostFolder(
  folder: string,
  prefix: string,
  out: WorkspaceDoc[],
  group: string,
): Promise<void> {
  const host = await services();
  const listed: Listed[] = [];
  await listHostFolder(host, folder, prefix, listed);
  const docs = await readAll(listed, async (file): Promise<WorkspaceDoc> => {
    const doc: WorkspaceDoc = {
      id: '',
      name: file.name,
      path: file.relative,
      group,
      text: await host.readTextFile(file.full),
      dirty: false,
      nativePath: file.full,
    };
    if (file.diskStamp) doc.diskStamp = file.diskStamp;
    return doc;
  });
  for (const doc of docs) {
    doc.id = nextDocId();
    out.push(doc);
  }
}

export async function openFilesDesktop(): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    const host = await services();
    const chosen = toPathList(
      await host.openDialog({
        title: 'Open Markdown files',
        multiple: true,
        directory: false,
        filters: markdownDialogFilters,
        fileAccessMode: 'scoped',
      }),
    );
    if (chosen.length === 0) return true;
    const docs = await Promise.all(
      chosen.filter((p) => markdownFilePattern.test(p)).map((p) => readHostFile(p, 'Open files')),
    );
    if (docs.length === 0) {
      store().showToast('No markdown files selected');
      return true;
    }
    store().addSource(docs, 'Open files', { replace: false });
    store().showToast(`Opened ${docs.length} file${plural(docs.length)}`);
  } catch {
    store().showToast('Could not open files');
  }
  return true;
}

export async function openFolderDesktop(): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    const host = await services();
    const chosen = toPathList(
      await host.openDialog({
        title: 'Open Markdown folder',
        multiple: false,
        directory: true,
        recursive: true,
        fileAccessMode: 'scoped',
      }),
    );
    if (chosen.length === 0) return true;
    await loadHostFolder(chosen[0]);
  } catch {
    store().showToast('Could not open folder');
  }
  return true;
}

export async function loadHostFolder(root: string): Promise<void> {
  const group = baseName(root) || 'Folder';
  const docs: WorkspaceDoc[] = [];
  await scanHostFolder(root, '', docs, group);
  if (!(await confirmReplaceSource(group))) return;
  store().addSource(docs, group, { replace: true, isFolder: true, nativeRoot: root });
  store().showToast(`Loaded ${docs.length} markdown file${plural(docs.length)} from "${group}"`);
}

export async function refreshHostFolder(group: string, root: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    const fresh: WorkspaceDoc[] = [];
    await scanHostFolder(root, '', fresh, group);
    applyRescan(group, fresh);
    store().showToast('Refreshed - up to date');
  } catch {
    store().showToast('Could not refresh folder');
  }
  return true;
}

export async function refreshSource(group: string): Promise<void> {
  const s = store();
  const handle = s.sourceHandles[group];
  const root = s.nativeSourceRoots[group];
  if (!handle) {
    if (root !== undefined && (await refreshHostFolder(group, root))) return;
    store().showToast('This source can\u2019t be refreshed');
    return;
  }
  await refreshHandleSource(group, handle);
}

export async function openFiles(): Promise<boolean> {
  return (await openFilesDesktop()) || (await openFilesBrowser());
}

export async function openFolder(): Promise<boolean> {
  return (await openFolderDesktop()) || (await openFolderBrowser());
}
