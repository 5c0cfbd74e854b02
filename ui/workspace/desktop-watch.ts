// Outside changes in the desktop app: the host watches what the page has
// open and answers a standing question with each settled burst of changes;
// here they are sorted by source and handed to the workspace.
import type { HostServices } from './host';
import type { WatchBatch, WatchTargets } from './host-bridge';
import { applyOutsideChanges, sourceReader, type OutsideChange } from './outside';
import { hostPathOf, type DocumentSource } from './source';
import { workspaceStore, type WorkspaceState } from './store';

const store = () => workspaceStore.getState();

// The open folders' roots on disk, by group.
function hostRoots(s: Pick<WorkspaceState, 'folderOrigins'>): [string, string][] {
  const out: [string, string][] = [];
  for (const [group, folder] of Object.entries(s.folderOrigins))
    if (folder.kind === 'host') out.push([group, folder.root]);
  return out;
}

// The documents whose files lie in no open folder: path on disk to document.
function looseFiles(
  s: Pick<WorkspaceState, 'files' | 'folderOrigins'>,
): Map<string, { group: string; path: string }> {
  const loose = new Map<string, { group: string; path: string }>();
  for (const doc of s.files) {
    const at = hostPathOf(doc.origin);
    if (at !== undefined && s.folderOrigins[doc.group] === undefined)
      loose.set(at, { group: doc.group, path: doc.path });
  }
  return loose;
}

// What to watch: the open folders' roots, and every document's own file that
// lies in none of them.
export function watchTargets(s: Pick<WorkspaceState, 'files' | 'folderOrigins'>): WatchTargets {
  const folders = [...new Set(hostRoots(s).map(([, root]) => root))].sort();
  return { folders, files: [...looseFiles(s).keys()].sort() };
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
  const roots = hostRoots(s).sort((a, b) => b[1].length - a[1].length);
  const loose = looseFiles(s);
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
async function everything(source: DocumentSource, group: string): Promise<OutsideChange[]> {
  const reader = sourceReader(source, group);
  const changes: OutsideChange[] = store()
    .files.filter((d) => d.group === group)
    .map((d) => ({ path: d.path, kind: 'changed' }));
  if (store().folderOrigins[group] !== undefined) {
    const listed = (await reader.list?.('').catch(() => null)) ?? [];
    for (const path of listed) changes.push({ path, kind: 'added' });
  }
  return changes;
}

async function deliver(source: DocumentSource, batch: WatchBatch): Promise<void> {
  if (batch.overflow) {
    const groups = new Set(store().files.map((d) => d.group));
    for (const [group] of hostRoots(store())) groups.add(group);
    await Promise.all(
      [...groups].map(async (group) =>
        applyOutsideChanges(group, await everything(source, group), sourceReader(source, group)),
      ),
    );
    return;
  }
  await Promise.all(
    [...sortBySource(batch.events)].map(([group, changes]) =>
      applyOutsideChanges(group, changes, sourceReader(source, group)),
    ),
  );
}

const sameTargets = (a: WatchTargets, b: WatchTargets) =>
  a.folders.join('\n') === b.folders.join('\n') && a.files.join('\n') === b.files.join('\n');

let started = false;

/** Keeps the host's watches on what is open, and brings its reports in. */
export function startDesktopWatch(host: HostServices, source: DocumentSource): void {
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
    if (s.files === before.files && s.folderOrigins === before.folderOrigins) return;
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
        await deliver(source, batch);
      } catch {
        // A change that cannot be read now shows at the next one, or at Refresh.
      }
    }
  };
  void ask();
}
