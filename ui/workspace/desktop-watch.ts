// Outside changes in the desktop app: the host watches what the page has
// open and answers a standing question with each settled burst of changes;
// here they are sorted by source and handed to the workspace.
import { listHostFolder, type Listed } from './desktop-files';
import type { DiskStamp } from './helpers';
import type { HostServices } from './host';
import type { WatchBatch, WatchTargets } from './host-bridge';
import { applyOutsideChanges, type OutsideChange, type SourceReader } from './outside';
import { workspaceStore, type WorkspaceState } from './store';

const store = () => workspaceStore.getState();

function joined(root: string, path: string): string {
  if (!path) return root;
  return root.endsWith('/') ? root + path : `${root}/${path}`;
}

// Sizes and times come from a listing of each file's folder, one listing
// per folder for a whole burst (one bridge call where a stat per file would
// be thousands), taken before any of its files is read. Null when the file
// is not there, or is not a plain file.
function folderStamps(host: HostServices): (full: string) => Promise<DiskStamp | null> {
  const listings = new Map<string, Promise<Map<string, DiskStamp | null> | null>>();
  const listing = (folder: string) => {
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
  return async (full) => {
    const cut = full.lastIndexOf('/');
    const entries = await listing(full.slice(0, cut) || '/');
    if (entries) return entries.get(full.slice(cut + 1)) ?? null;
    // A loose file's folder is not the app's to list: the file alone is asked.
    try {
      const stat = await host.statFile(full);
      return stat.isFile ? { size: stat.size, mtime: stat.mtime } : null;
    } catch {
      return null;
    }
  };
}

// The files of one source through the host, named as its documents name them.
// One reader serves one burst.
function hostReader(host: HostServices, group: string): SourceReader {
  const full = (path: string): string | undefined => {
    const root = store().nativeSourceRoots[group];
    if (root !== undefined) return joined(root, path);
    return store().files.find((d) => d.group === group && d.path === path)?.nativePath;
  };
  const stampOf = folderStamps(host);
  return {
    async stamp(path) {
      const at = full(path);
      return at === undefined ? null : stampOf(at);
    },
    async read(path) {
      const at = full(path);
      if (at === undefined) return null;
      // The stamp before the read, as every read here takes it.
      const diskStamp = await stampOf(at);
      if (!diskStamp) return null;
      return { text: await host.readTextFile(at), diskStamp, nativePath: at };
    },
    async list(path) {
      const at = full(path);
      if (at === undefined || !(await host.statFile(at)).isDirectory) return null;
      const out: Listed[] = [];
      await listHostFolder(host, at, path, out);
      return out.map((l) => l.relative);
    },
  };
}

// What to watch: the open folders' roots, and every document's own file that
// lies in none of them.
export function watchTargets(s: Pick<WorkspaceState, 'files' | 'nativeSourceRoots'>): WatchTargets {
  const folders = [...new Set(Object.values(s.nativeSourceRoots))].sort();
  const files = new Set<string>();
  for (const doc of s.files)
    if (doc.nativePath !== undefined && s.nativeSourceRoots[doc.group] === undefined)
      files.add(doc.nativePath);
  return { folders, files: [...files].sort() };
}

function within(path: string, root: string): string | null {
  if (path === root) return '';
  const prefix = root.endsWith('/') ? root : `${root}/`;
  return path.startsWith(prefix) ? path.slice(prefix.length) : null;
}

// Each change under the source it belongs to: the deepest open folder that
// holds it, or the loose document that is that file.
export function sortBySource(batch: WatchBatch['events']): Map<string, OutsideChange[]> {
  const s = store();
  const roots = Object.entries(s.nativeSourceRoots).sort((a, b) => b[1].length - a[1].length);
  const loose = new Map<string, { group: string; path: string }>();
  for (const doc of s.files)
    if (doc.nativePath !== undefined && s.nativeSourceRoots[doc.group] === undefined)
      loose.set(doc.nativePath, { group: doc.group, path: doc.path });
  const out = new Map<string, OutsideChange[]>();
  const add = (group: string, change: OutsideChange) => {
    const list = out.get(group);
    if (list) list.push(change);
    else out.set(group, [change]);
  };
  for (const { path, kind } of batch) {
    const doc = loose.get(path);
    if (doc) add(doc.group, { path: doc.path, kind });
    for (const [group, root] of roots) {
      const relative = within(path, root);
      if (relative === null) continue;
      if (relative) add(group, { path: relative, kind });
      break;
    }
  }
  return out;
}

// Too many changes to list: every source is looked at as Refresh would,
// reading only the files whose size or time moved.
async function everything(host: HostServices, group: string): Promise<OutsideChange[]> {
  const reader = hostReader(host, group);
  const changes: OutsideChange[] = store()
    .files.filter((d) => d.group === group)
    .map((d) => ({ path: d.path, kind: 'changed' }));
  if (store().nativeSourceRoots[group] !== undefined) {
    const listed = (await reader.list?.('').catch(() => null)) ?? [];
    for (const path of listed) changes.push({ path, kind: 'added' });
  }
  return changes;
}

async function deliver(host: HostServices, batch: WatchBatch): Promise<void> {
  if (batch.overflow) {
    const groups = new Set(store().files.map((d) => d.group));
    for (const group of Object.keys(store().nativeSourceRoots)) groups.add(group);
    await Promise.all(
      [...groups].map(async (group) =>
        applyOutsideChanges(group, await everything(host, group), hostReader(host, group)),
      ),
    );
    return;
  }
  await Promise.all(
    [...sortBySource(batch.events)].map(([group, changes]) =>
      applyOutsideChanges(group, changes, hostReader(host, group)),
    ),
  );
}

const sameTargets = (a: WatchTargets, b: WatchTargets) =>
  a.folders.join('\n') === b.folders.join('\n') && a.files.join('\n') === b.files.join('\n');

let started = false;

/** Keeps the host's watches on what is open, and brings its reports in. */
export function startDesktopWatch(host: HostServices): void {
  if (started) return;
  started = true;

  // The watches follow what is open, a moment after it changes.
  let sent: WatchTargets = { folders: [], files: [] };
  let timer: ReturnType<typeof setTimeout> | null = null;
  const follow = () => {
    const wanted = watchTargets(store());
    if (sameTargets(wanted, sent)) return;
    sent = wanted;
    void host.setWatches(wanted).catch(() => {
      sent = { folders: [], files: [] };
    });
  };
  workspaceStore.subscribe((s, before) => {
    if (s.files === before.files && s.nativeSourceRoots === before.nativeSourceRoots) return;
    if (timer === null) timer = setTimeout(() => ((timer = null), follow()), 100);
  });
  follow();

  // The standing question, asked again as soon as it is answered. A host
  // without the command, or one failing, is asked again after a pause.
  const ask = async () => {
    for (;;) {
      let batch: WatchBatch;
      try {
        batch = await host.nextWatchBatch();
      } catch {
        await new Promise((resolve) => setTimeout(resolve, 5000));
        continue;
      }
      try {
        await deliver(host, batch);
      } catch {
        // A change that cannot be read now shows at the next one, or at Refresh.
      }
    }
  };
  void ask();
}
