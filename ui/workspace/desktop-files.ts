// Documents from the user's disk through the desktop host: its open dialog,
// folder listing and file reads. Outside the host every operation reports
// "not handled" and the entry points go on with the browser paths.
import { markdownFilePattern, nextDocId, plural, type WorkspaceDoc } from './helpers';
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

export async function readHostFile(path: string, group = 'Open files'): Promise<WorkspaceDoc> {
  const host = await services();
  const name = baseName(path);
  return {
    id: nextDocId(),
    name,
    path: name,
    group,
    text: await host.readTextFile(path),
    dirty: false,
    nativePath: path,
  };
}

export async function scanHostFolder(
  folder: string,
  prefix: string,
  out: WorkspaceDoc[],
  group: string,
): Promise<void> {
  const host = await services();
  for (const entry of await host.readDir(folder)) {
    const name = entry.name;
    if (name.startsWith('.')) continue;
    const relative = prefix ? `${prefix}/${name}` : name;
    if (entry.isDirectory) {
      if (name === 'node_modules') continue;
      await scanHostFolder(await host.joinPath(folder, name), relative, out, group);
      continue;
    }
    if (!entry.isFile || !markdownFilePattern.test(name)) continue;
    const full = await host.joinPath(folder, name);
    const id = nextDocId();
    out.push({
      id,
      name,
      path: relative,
      group,
      text: await host.readTextFile(full),
      dirty: false,
      nativePath: full,
    });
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
