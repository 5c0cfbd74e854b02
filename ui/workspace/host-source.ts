// The desktop app's documents: files on disk through the host's dialogs and
// its scope-checked file service. Paths are the host's own; the host decides
// what may be read or written.
import { startDesktopWatch } from './desktop-watch';
import type { DiskStamp } from './helpers';
import { loadHostServices, type HostServices } from './host';
import {
  documentFileKind,
  lastSegment,
  skippedName,
  type DocumentSource,
  type FileOrigin,
  type FolderOrigin,
  type ListedFile,
} from './source';
import { markdownFilePattern, plural } from './helpers';

export const markdownDialogFilters = [
  { name: documentFileKind.name, extensions: [...documentFileKind.extensions] },
];

export async function hostServices(): Promise<HostServices> {
  const host = await loadHostServices();
  if (!host) throw new Error('The desktop host is not present');
  return host;
}

export function toPathList(result: string | string[] | null | undefined): string[] {
  if (result === null || result === undefined) return [];
  return Array.isArray(result) ? result : [result];
}

// The host's own join for a name taken from one of its listings (never
// empty, never holding "/"), done here: one bridge call less per file.
export function joinListed(folder: string, name: string): string {
  if (!name) return folder;
  if (!folder) return name;
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

function pathOf(file: FileOrigin): string {
  if (file.kind !== 'host') throw new Error('Not a file of the desktop host');
  return file.path;
}

function rootOf(folder: FolderOrigin): string {
  if (folder.kind !== 'host') throw new Error('Not a folder of the desktop host');
  return folder.root;
}

const hostFile = (path: string): FileOrigin => ({ kind: 'host', path });

async function statOf(host: HostServices, path: string): Promise<DiskStamp | null> {
  try {
    const stat = await host.statFile(path);
    return stat.isFile ? { size: stat.size, mtime: stat.mtime } : null;
  } catch {
    return null;
  }
}

// Depth first, in the host's listing order.
async function walk(host: HostServices, folder: string, prefix: string, out: ListedFile[]): Promise<void> {
  for (const entry of await host.readDir(folder)) {
    const name = entry.name;
    if (skippedName(name)) continue;
    const relative = prefix ? `${prefix}/${name}` : name;
    if (entry.isDirectory) {
      await walk(host, joinListed(folder, name), relative, out);
      continue;
    }
    if (!entry.isFile || !markdownFilePattern.test(name)) continue;
    const listed: ListedFile = { file: hostFile(joinListed(folder, name)), path: relative, name };
    if (typeof entry.size === 'number' && typeof entry.mtime === 'number')
      listed.stamp = { size: entry.size, mtime: entry.mtime };
    out.push(listed);
  }
}

export const hostSource: DocumentSource = {
  kind: 'host',
  writeFailure: 'report',
  words: {
    loaded: (count, group) => `Loaded ${count} markdown file${plural(count)} from "${group}"`,
    refreshed: () => 'Refreshed - up to date',
    saved: (name) => `Saved to ${name}`,
    renameKept: (name) => `Renamed - use Save to write "${name}" to disk`,
    refreshFailed: 'Could not refresh folder',
  },
  pickedFilesFiltered: true,

  async pickFiles() {
    const host = await hostServices();
    const chosen = toPathList(
      await host.openDialog({
        title: 'Open Markdown files',
        multiple: true,
        directory: false,
        filters: markdownDialogFilters,
        fileAccessMode: 'scoped',
      }),
    );
    return chosen.length ? chosen.map(hostFile) : null;
  },

  async pickFolder() {
    const host = await hostServices();
    const chosen = toPathList(
      await host.openDialog({
        title: 'Open Markdown folder',
        multiple: false,
        directory: true,
        recursive: true,
        fileAccessMode: 'scoped',
      }),
    );
    return chosen.length ? { kind: 'host', root: chosen[0] } : null;
  },

  folderName(folder) {
    return lastSegment(rootOf(folder)) || 'Folder';
  },

  async pickSaveTarget(suggestedName) {
    const host = await hostServices();
    const answer = await host.saveDialog({
      title: 'Save Markdown file',
      defaultPath: suggestedName,
      filters: markdownDialogFilters,
    });
    return answer ? hostFile(answer) : null;
  },

  async list(folder, under = '') {
    const host = await hostServices();
    const out: ListedFile[] = [];
    await walk(host, joinListed(rootOf(folder), under), under, out);
    return out;
  },

  async isFolder(folder, path) {
    const host = await hostServices();
    try {
      return (await host.statFile(joinListed(rootOf(folder), path))).isDirectory;
    } catch {
      return false;
    }
  },

  // The path alone: whether a file is there shows at its stat or read.
  async resolve(folder, path) {
    return hostFile(joinListed(rootOf(folder), path));
  },

  async read(file, known) {
    const host = await hostServices();
    const path = pathOf(file);
    const stamp = known ?? (await statOf(host, path));
    const text = await host.readTextFile(path);
    return stamp ? { text, stamp } : { text };
  },

  async stat(file) {
    return statOf(await hostServices(), pathOf(file));
  },

  async write(file, text) {
    const host = await hostServices();
    const path = pathOf(file);
    await host.writeTextFile(path, text);
    return (await statOf(host, path)) ?? undefined;
  },

  // The host writes wherever the user's scope allows: the file keeps its
  // path, and only its folder, if that went too, is made again.
  async recreate(file) {
    if (!file) return null;
    const host = await hostServices();
    const path = pathOf(file);
    await host.makeDir(await host.dirname(path)).catch(() => undefined);
    return { file, made: false };
  },

  async rename(file, newName) {
    try {
      const host = await hostServices();
      const path = pathOf(file);
      const target = await host.joinPath(await host.dirname(path), newName);
      await host.renameFile(path, target);
      return hostFile(target);
    } catch {
      return null;
    }
  },

  async same(a, b) {
    return a.kind === 'host' && b.kind === 'host' && a.path === b.path;
  },

  // Sizes and times from a listing of each file's folder, one listing per
  // folder for a whole burst (one bridge call where a stat per file would be
  // thousands), taken before any of its files is read.
  burstStamps() {
    const listings = new Map<string, Promise<Map<string, DiskStamp | null> | null>>();
    const listing = (host: HostServices, folder: string) => {
      let found = listings.get(folder);
      if (!found) {
        found = host.readDir(folder).then(
          (entries) =>
            new Map(
              entries.map((e) => [
                e.name,
                e.isFile && typeof e.size === 'number' && typeof e.mtime === 'number'
                  ? { size: e.size, mtime: e.mtime }
                  : null,
              ]),
            ),
          () => null,
        );
        listings.set(folder, found);
      }
      return found;
    };
    return async (file) => {
      const host = await hostServices();
      const full = pathOf(file);
      const cut = full.lastIndexOf('/');
      const entries = await listing(host, full.slice(0, cut) || '/');
      if (entries) return entries.get(full.slice(cut + 1)) ?? null;
      // A loose file's folder is not the app's to list: the file alone is asked.
      return statOf(host, full);
    };
  },

  watch() {
    void hostServices().then(
      (host) => startDesktopWatch(host, hostSource),
      () => undefined,
    );
  },
};
