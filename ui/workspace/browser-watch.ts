// Outside changes in the web app. Where the engine has a file-system
// observer, it reports changes under each open folder and to each file
// opened on its own; elsewhere the open folders and files are looked over
// when the window comes back into focus and every few seconds while the page
// is visible: sizes and times only, no contents, and only what differs is
// read.
import { notFound, stampOf, walkDirectoryHandle, type WalkEntry } from './fs-access';
import type { DiskStamp, WorkspaceDoc } from './helpers';
import { applyOutsideChanges, sourceReader, type ChangeKind, type OutsideChange } from './outside';
import { handleOf, type DocumentSource } from './source';
import { workspaceStore } from './store';

const store = () => workspaceStore.getState();

// The open folders the browser can look at again, by group.
function folderHandles(): [string, FileSystemDirectoryHandle][] {
  const out: [string, FileSystemDirectoryHandle][] = [];
  for (const [group, folder] of Object.entries(store().folderOrigins))
    if (folder.kind === 'handle') out.push([group, folder.handle]);
  return out;
}

// Files opened one by one (not from an open folder), each by its own handle.
const looseDocs = (): [WorkspaceDoc, FileSystemFileHandle][] => {
  const roots = store().folderOrigins;
  const out: [WorkspaceDoc, FileSystemFileHandle][] = [];
  for (const doc of store().files) {
    const handle = handleOf(doc.origin);
    if (handle && !roots[doc.group]) out.push([doc, handle]);
  }
  return out;
};

// The loose files' changes since they were read, from their sizes and times.
// What each loose file's stamp was at the last look, by document; a file is
// first compared with the stamp it was read with.
const seenLoose = new Map<string, string>();

async function lookOverLoose(): Promise<Map<string, OutsideChange[]>> {
  const out = new Map<string, OutsideChange[]>();
  const docs = looseDocs();
  const ids = new Set(docs.map(([d]) => d.id));
  for (const id of seenLoose.keys()) if (!ids.has(id)) seenLoose.delete(id);
  for (const [doc, handle] of docs) {
    let kind: ChangeKind | null = null;
    const before = seenLoose.get(doc.id) ?? stampKey(doc.diskStamp);
    try {
      const now = stampKey(stampOf(await handle.getFile()));
      seenLoose.set(doc.id, now);
      if (now !== before) kind = 'changed';
    } catch (error) {
      if (!notFound(error)) continue;
      seenLoose.set(doc.id, '');
      if (before !== '') kind = 'removed';
    }
    if (!kind) continue;
    const list = out.get(doc.group) ?? [];
    list.push({ path: doc.path, kind });
    out.set(doc.group, list);
  }
  return out;
}

// ── With an observer ──────────────────────────────────────────────────────

interface ObserverRecord {
  type: 'appeared' | 'disappeared' | 'modified' | 'moved' | 'unknown' | 'errored';
  relativePathComponents: string[];
  relativePathMovedFrom?: string[];
}

interface Observer {
  observe(handle: FileSystemHandle, options?: { recursive?: boolean }): Promise<void>;
  disconnect(): void;
}

type ObserverClass = new (callback: (records: ObserverRecord[]) => void) => Observer;

function observerClass(): ObserverClass | undefined {
  return (globalThis as { FileSystemObserver?: ObserverClass }).FileSystemObserver;
}

const kinds: Partial<Record<ObserverRecord['type'], ChangeKind>> = {
  appeared: 'added',
  disappeared: 'removed',
  modified: 'changed',
};

// ── Without: the periodic look ───────────────────────────────────────────

// What each folder held at the last look, path -> "size:time".
const seen = new Map<string, Map<string, string>>();
const stampKey = (stamp: DiskStamp | undefined) => (stamp ? `${stamp.size}:${stamp.mtime}` : '');

function baseline(group: string): Map<string, string> {
  return new Map(
    store()
      .files.filter((d) => d.group === group && (handleOf(d.origin) || d.outside?.kind === 'deleted'))
      .map((d) => [d.path, stampKey(d.diskStamp)]),
  );
}

// One folder looked over: the changes since the last look, without reading
// any file's contents.
export async function lookOver(group: string, root: FileSystemDirectoryHandle): Promise<OutsideChange[]> {
  const entries: WalkEntry[] = [];
  await walkDirectoryHandle(root, '', entries);
  const now = new Map<string, string>();
  for (const entry of entries) now.set(entry.path, stampKey(stampOf(await entry.handle.getFile())));
  const before = seen.get(group) ?? baseline(group);
  seen.set(group, now);
  const changes: OutsideChange[] = [];
  for (const [path, key] of now) {
    const was = before.get(path);
    if (was === undefined) changes.push({ path, kind: 'added' });
    else if (was !== key) changes.push({ path, kind: 'changed' });
  }
  for (const path of before.keys()) if (!now.has(path)) changes.push({ path, kind: 'removed' });
  return changes;
}

export const lookEveryMs = 4000;

let started = false;

/** Follows the open folders of the web app for changes made outside it. */
export function startBrowserWatch(source: DocumentSource): void {
  if (started) return;
  started = true;
  const Observer = observerClass();
  if (Observer) observeFolders(Observer, source);
  else lookPeriodically(source);
}

function observeFolders(Observer: ObserverClass, source: DocumentSource): void {
  const observers = new Map<string, { handle: FileSystemDirectoryHandle; observer: Observer }>();
  const pending = new Map<string, OutsideChange[]>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Records come in small pieces; a burst is handed on once it settles.
  const flush = () => {
    timer = null;
    for (const [group, changes] of pending)
      void applyOutsideChanges(group, changes, sourceReader(source, group));
    pending.clear();
  };
  const queue = (group: string, changes: OutsideChange[]) => {
    const list = pending.get(group);
    if (list) list.push(...changes);
    else pending.set(group, changes);
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(flush, 200);
  };
  const follow = () => {
    const handles = new Map(folderHandles());
    for (const [group, entry] of observers)
      if (handles.get(group) !== entry.handle) {
        entry.observer.disconnect();
        observers.delete(group);
      }
    for (const [group, handle] of handles) {
      if (observers.has(group)) continue;
      const observer = new Observer((records) => {
        const changes: OutsideChange[] = [];
        for (const record of records) {
          const path = record.relativePathComponents.join('/');
          const kind = kinds[record.type];
          if (kind) changes.push({ path, kind });
          else if (record.type === 'moved') {
            if (record.relativePathMovedFrom)
              changes.push({ path: record.relativePathMovedFrom.join('/'), kind: 'removed' });
            changes.push({ path, kind: 'added' });
          } else {
            // The observer lost track: look the folder over instead.
            void lookOver(group, handle).then(
              (found) => queue(group, found),
              () => undefined,
            );
          }
        }
        if (changes.length) queue(group, changes);
      });
      observers.set(group, { handle, observer });
      observer.observe(handle, { recursive: true }).catch(() => {
        // Not observable after all: this folder is looked over instead.
        observers.delete(group);
        lookPeriodically(source);
      });
    }
  };
  // Each loose file on its own, by its document.
  const loose = new Map<string, { handle: FileSystemFileHandle; observer: Observer }>();
  const followLoose = () => {
    const docs = new Map(looseDocs().map(([d, handle]) => [d.id, handle]));
    for (const [id, entry] of loose)
      if (docs.get(id) !== entry.handle) {
        entry.observer.disconnect();
        loose.delete(id);
      }
    for (const [id, handle] of docs) {
      if (loose.has(id)) continue;
      const observer = new Observer((records) => {
        const doc = store().files.find((d) => d.id === id);
        if (!doc) return;
        const gone = records.some((r) => r.type === 'disappeared');
        queue(doc.group, [{ path: doc.path, kind: gone ? 'removed' : 'changed' }]);
      });
      loose.set(id, { handle, observer });
      observer.observe(handle).catch(() => {
        loose.delete(id);
        lookPeriodically(source);
      });
    }
  };
  workspaceStore.subscribe((s, before) => {
    if (s.folderOrigins !== before.folderOrigins) follow();
    if (s.files !== before.files || s.folderOrigins !== before.folderOrigins) followLoose();
  });
  follow();
  followLoose();
}

let looking = false;

function lookPeriodically(source: DocumentSource): void {
  if (looking) return;
  looking = true;
  let busy = false;
  const lookAll = async () => {
    if (busy || document.visibilityState !== 'visible') return;
    busy = true;
    try {
      const handles = folderHandles();
      const groups = new Set(handles.map(([group]) => group));
      for (const group of seen.keys()) if (!groups.has(group)) seen.delete(group);
      for (const [group, root] of handles) {
        let changes: OutsideChange[];
        try {
          changes = await lookOver(group, root);
        } catch {
          // No permission just now, or the folder itself went: nothing is
          // concluded from a look that failed.
          continue;
        }
        if (changes.length) await applyOutsideChanges(group, changes, sourceReader(source, group));
      }
      for (const [group, changes] of await lookOverLoose())
        await applyOutsideChanges(group, changes, sourceReader(source, group));
    } finally {
      busy = false;
    }
  };
  // A folder (re)opened starts from what it was read as.
  workspaceStore.subscribe((s, before) => {
    if (s.folderOrigins === before.folderOrigins) return;
    for (const [group, folder] of Object.entries(s.folderOrigins))
      if (before.folderOrigins[group] !== folder) seen.delete(group);
  });
  window.addEventListener('focus', () => void lookAll());
  document.addEventListener('visibilitychange', () => void lookAll());
  // Every few seconds; a folder so large that a look takes long is looked
  // over less often, so looking never takes more than a tenth of the time.
  const again = async () => {
    const start = performance.now();
    await lookAll();
    setTimeout(() => void again(), Math.max(lookEveryMs, 10 * (performance.now() - start)));
  };
  setTimeout(() => void again(), lookEveryMs);
}
