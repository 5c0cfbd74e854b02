// Outside changes in the web app. Where the engine has a file-system
// observer, it reports changes under each open folder and to each file
// opened on its own; elsewhere the open folders and files are looked over
// when the window comes back into focus and every few seconds while the page
// is visible: sizes and times only, no contents, and only what differs is
// read.
import { walkDirectoryHandle, type WalkEntry } from './browser-files';
import { ensurePermission } from './fs-access';
import type { DiskStamp, WorkspaceDoc } from './helpers';
import { applyOutsideChanges, type ChangeKind, type OutsideChange, type SourceReader } from './outside';
import { workspaceStore } from './store';

const store = () => workspaceStore.getState();

const notFound = (error: unknown) =>
  error instanceof DOMException && (error.name === 'NotFoundError' || error.name === 'TypeMismatchError');

async function folderAt(root: FileSystemDirectoryHandle, path: string): Promise<FileSystemDirectoryHandle> {
  let dir = root;
  for (const part of path.split('/').filter(Boolean)) dir = await dir.getDirectoryHandle(part);
  return dir;
}

async function fileAt(root: FileSystemDirectoryHandle, path: string): Promise<FileSystemFileHandle> {
  const cut = path.lastIndexOf('/');
  return (await folderAt(root, cut < 0 ? '' : path.slice(0, cut))).getFileHandle(path.slice(cut + 1));
}

const stampOf = (file: File): DiskStamp => ({ size: file.size, mtime: file.lastModified });

type Found = [FileSystemFileHandle, File] | null;

// A file looked up by its source path, and null for one that is not there.
async function lookUp(handle: () => Promise<FileSystemFileHandle | undefined>): Promise<Found> {
  try {
    const found = await handle();
    return found ? [found, await found.getFile()] : null;
  } catch (error) {
    if (notFound(error)) return null;
    throw error;
  }
}

// Reading and stamping through a lookup, the same for a folder's files and
// for files opened on their own.
function fileReader(file: (path: string) => Promise<Found>): Pick<SourceReader, 'read' | 'stamp'> {
  return {
    async stamp(path) {
      const found = await file(path);
      return found && stampOf(found[1]);
    },
    async read(path) {
      const found = await file(path);
      if (!found) return null;
      const [handle, snapshot] = found;
      return { text: await snapshot.text(), diskStamp: stampOf(snapshot), handle };
    },
  };
}

export function handleReader(root: FileSystemDirectoryHandle): SourceReader {
  return {
    ...fileReader((path) => lookUp(() => fileAt(root, path))),
    async list(path) {
      let dir: FileSystemDirectoryHandle;
      try {
        dir = await folderAt(root, path);
      } catch (error) {
        if (notFound(error)) return null;
        throw error;
      }
      const out: WalkEntry[] = [];
      await walkDirectoryHandle(dir, path, out);
      return out.map((e) => e.path);
    },
  };
}

// A document whose file another program deleted is written again where it
// was: its folder (made again if it went too) inside the open folder. Null
// when it has no open folder, or writing there is not allowed.
export async function recreateFile(
  doc: WorkspaceDoc,
): Promise<{ handle: FileSystemFileHandle; made: boolean } | null> {
  const root = store().sourceHandles[doc.group];
  if (!root) return null;
  try {
    if (!(await ensurePermission(root, 'readwrite'))) return null;
    const parts = doc.path.split('/');
    const name = parts.pop() ?? doc.name;
    let dir = root;
    for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: true });
    try {
      // Made again meanwhile (by whoever deleted it): that file, and the
      // save asks before replacing it.
      return { handle: await dir.getFileHandle(name), made: false };
    } catch {
      return { handle: await dir.getFileHandle(name, { create: true }), made: true };
    }
  } catch {
    return null;
  }
}

// Files opened one by one (not from an open folder): each document's own
// handle.
function looseReader(group: string): SourceReader {
  return fileReader((path) =>
    lookUp(async () => store().files.find((d) => d.group === group && d.path === path)?.handle),
  );
}

function readerFor(group: string): SourceReader {
  const root = store().sourceHandles[group];
  return root ? handleReader(root) : looseReader(group);
}

const looseDocs = () => {
  const roots = store().sourceHandles;
  return store().files.filter((d) => d.handle && !roots[d.group]);
};

// The loose files' changes since they were read, from their sizes and times.
// What each loose file's stamp was at the last look, by document; a file is
// first compared with the stamp it was read with.
const seenLoose = new Map<string, string>();

async function lookOverLoose(): Promise<Map<string, OutsideChange[]>> {
  const out = new Map<string, OutsideChange[]>();
  const docs = looseDocs();
  const ids = new Set(docs.map((d) => d.id));
  for (const id of seenLoose.keys()) if (!ids.has(id)) seenLoose.delete(id);
  for (const doc of docs) {
    let kind: ChangeKind | null = null;
    const before = seenLoose.get(doc.id) ?? stampKey(doc.diskStamp);
    try {
      const now = stampKey(stampOf(await doc.handle!.getFile()));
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
      .files.filter((d) => d.group === group && (d.handle || d.outside?.kind === 'deleted'))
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
export function startBrowserWatch(): void {
  if (started) return;
  started = true;
  const Observer = observerClass();
  if (Observer) observeFolders(Observer);
  else lookPeriodically();
}

function observeFolders(Observer: ObserverClass): void {
  const observers = new Map<string, { handle: FileSystemDirectoryHandle; observer: Observer }>();
  const pending = new Map<string, OutsideChange[]>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Records come in small pieces; a burst is handed on once it settles.
  const flush = () => {
    timer = null;
    for (const [group, changes] of pending) void applyOutsideChanges(group, changes, readerFor(group));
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
    const handles = store().sourceHandles;
    for (const [group, entry] of observers)
      if (handles[group] !== entry.handle) {
        entry.observer.disconnect();
        observers.delete(group);
      }
    for (const [group, handle] of Object.entries(handles)) {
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
        lookPeriodically();
      });
    }
  };
  // Each loose file on its own, by its document.
  const loose = new Map<string, { handle: FileSystemFileHandle; observer: Observer }>();
  const followLoose = () => {
    const docs = new Map(looseDocs().map((d) => [d.id, d.handle!]));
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
        lookPeriodically();
      });
    }
  };
  workspaceStore.subscribe((s, before) => {
    if (s.sourceHandles !== before.sourceHandles) follow();
    if (s.files !== before.files || s.sourceHandles !== before.sourceHandles) followLoose();
  });
  follow();
  followLoose();
}

let looking = false;

function lookPeriodically(): void {
  if (looking) return;
  looking = true;
  let busy = false;
  const lookAll = async () => {
    if (busy || document.visibilityState !== 'visible') return;
    busy = true;
    try {
      const handles = store().sourceHandles;
      for (const group of seen.keys()) if (!handles[group]) seen.delete(group);
      for (const [group, root] of Object.entries(handles)) {
        let changes: OutsideChange[];
        try {
          changes = await lookOver(group, root);
        } catch {
          // No permission just now, or the folder itself went: nothing is
          // concluded from a look that failed.
          continue;
        }
        if (changes.length) await applyOutsideChanges(group, changes, handleReader(root));
      }
      for (const [group, changes] of await lookOverLoose())
        await applyOutsideChanges(group, changes, looseReader(group));
    } finally {
      busy = false;
    }
  };
  // A folder (re)opened starts from what it was read as.
  workspaceStore.subscribe((s, before) => {
    if (s.sourceHandles === before.sourceHandles) return;
    for (const [group, handle] of Object.entries(s.sourceHandles))
      if (before.sourceHandles[group] !== handle) seen.delete(group);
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
