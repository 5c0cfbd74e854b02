// Changes another program made to the files of an open source, brought into
// the workspace as they happen: the desktop host's watcher and the web app's
// observer (or its periodic look) both end here. The same rules as Refresh:
// the side panel follows the folder; a clean document takes the disk's text
// in place; a document with unsaved edits keeps them and is marked, and the
// user chooses (reload, keep mine, compare). A document whose file went away
// stays while it has edits or is being read, marked, and Save writes it again.
import { flushPendingWriteBack } from '../editor/pending';
import { markdownFilePattern, nextDocId, plural, type DiskStamp, type WorkspaceDoc } from './helpers';
import { leaveVanishedActive } from './rescan';
import {
  eachLimited,
  fileOf,
  hostPathOf,
  ignoredPath,
  lastSegment,
  type DocumentSource,
  type FileOrigin,
} from './source';
import { workspaceStore } from './store';

export { ignoredPath };

export type ChangeKind = 'added' | 'changed' | 'removed';

// One path of a source, as its documents name it (relative to the folder;
// for loose files, the document's own path). The kind is a hint only: every
// path is looked at again before anything changes.
export interface OutsideChange {
  path: string;
  kind: ChangeKind;
}

export interface FreshFile {
  text: string;
  diskStamp?: DiskStamp;
  file?: FileOrigin;
}

// How a source's files are read back; each back-end gives its own.
export interface SourceReader {
  // The file as it is now; null when it is gone (or is not a file). Throws
  // when that cannot be told.
  read(path: string): Promise<FreshFile | null>;
  // Just the size and time, to skip reading a file that did not change.
  stamp?(path: string): Promise<DiskStamp | null>;
  // The Markdown files under a folder of the source, as source paths; null
  // when the path is not a folder.
  list?(path: string): Promise<string[] | null>;
}

interface Found {
  // Per document path: what is on disk now (null: gone); missing: unchanged.
  files: Map<string, FreshFile | null>;
  // New files: path and content.
  added: Map<string, FreshFile>;
}

async function look(group: string, changes: OutsideChange[], reader: SourceReader): Promise<Found> {
  const docs = new Map(
    workspaceStore
      .getState()
      .files.filter((d) => d.group === group)
      .map((d) => [d.path, d]),
  );
  const toRead = new Set<string>();
  const folders = new Set<string>();
  const gone = new Set<string>();
  for (const { path, kind } of changes) {
    if (!path || ignoredPath(path)) continue;
    if (docs.has(path) || markdownFilePattern.test(path)) {
      toRead.add(path);
      continue;
    }
    // Not a document: a folder that came or went (or some other file).
    if (kind === 'removed') {
      const prefix = `${path}/`;
      for (const docPath of docs.keys()) if (docPath.startsWith(prefix)) gone.add(docPath);
    } else {
      folders.add(path);
    }
  }
  if (reader.list) {
    for (const folder of folders) {
      const listed = await reader.list(folder).catch(() => null);
      if (listed) for (const p of listed) if (!ignoredPath(p)) toRead.add(p);
    }
  }
  const found: Found = { files: new Map(), added: new Map() };
  for (const p of gone) if (!toRead.has(p)) found.files.set(p, null);
  await eachLimited([...toRead], async (path) => {
    const doc = docs.get(path);
    // Our own save, or a touch that changed nothing: the stamp says so
    // without reading the file.
    if (doc?.diskStamp && reader.stamp && !doc.outside) {
      const now = await reader.stamp(path).catch(() => null);
      if (now && now.size === doc.diskStamp.size && now.mtime === doc.diskStamp.mtime) return;
    }
    // A read that fails (no permission just now, a busy disk) tells nothing:
    // only a file known to be gone counts as gone.
    let fresh: FreshFile | null;
    try {
      fresh = await reader.read(path);
    } catch {
      return;
    }
    if (doc) found.files.set(path, fresh);
    else if (fresh) found.added.set(path, fresh);
  });
  return found;
}

function withFile(doc: WorkspaceDoc, fresh: FreshFile): WorkspaceDoc {
  const next: WorkspaceDoc = { ...doc };
  if (fresh.diskStamp) next.diskStamp = fresh.diskStamp;
  else delete next.diskStamp;
  if (fresh.file) next.origin = fresh.file;
  delete next.outside;
  return next;
}

export interface Applied {
  reloaded: number;
  marked: number;
  added: number;
  removed: number;
}

// Folds what was found into the workspace in one step, on the state as it is
// after the reads: an edit typed while the disk answered is never
// overwritten, and a document closed meanwhile does not come back.
function fold(group: string, found: Found, isFolder: boolean): Applied {
  flushPendingWriteBack();
  const state = workspaceStore.getState();
  const result: Applied = { reloaded: 0, marked: 0, added: 0, removed: 0 };
  let activeReplaced = false;
  const known = new Set<string>();
  const files: WorkspaceDoc[] = [];
  for (const doc of state.files) {
    if (doc.group !== group) {
      files.push(doc);
      continue;
    }
    known.add(doc.path);
    if (!found.files.has(doc.path)) {
      files.push(doc);
      continue;
    }
    const fresh = found.files.get(doc.path) ?? null;
    if (!fresh) {
      // Gone. A clean document of a folder goes with its file unless it is
      // the one being read; the rest stay, marked, and Save writes them again.
      if (isFolder && !doc.dirty && doc.id !== state.activeId) {
        result.removed++;
        continue;
      }
      result.marked += doc.outside?.kind === 'deleted' ? 0 : 1;
      files.push(doc.outside?.kind === 'deleted' ? doc : { ...doc, outside: { kind: 'deleted' } });
      continue;
    }
    if (fresh.text === doc.text) {
      // The disk holds what is here (our own save, or a touch): only the
      // stamp follows, and any mark goes.
      files.push(withFile(doc, fresh));
      continue;
    }
    if (!doc.dirty) {
      files.push({ ...withFile(doc, fresh), text: fresh.text });
      result.reloaded++;
      if (doc.id === state.activeId) activeReplaced = true;
      continue;
    }
    if (doc.outside?.kind === 'changed' && doc.outside.text === fresh.text) {
      files.push(doc);
      continue;
    }
    // Unsaved edits meet a new version: nothing is replaced, the stamp stays
    // the one the edits were made against (so the next save asks).
    const outside = {
      kind: 'changed' as const,
      text: fresh.text,
      ...(fresh.diskStamp && { diskStamp: fresh.diskStamp }),
    };
    files.push({ ...doc, outside });
    result.marked++;
  }
  const incoming: WorkspaceDoc[] = [];
  // One document per file: a file that is already open (under another
  // source, or under a path this report spells differently) is not added.
  const openFiles = new Set(state.files.map((d) => hostPathOf(d.origin)).filter((p) => p !== undefined));
  for (const [path, fresh] of found.added) {
    if (known.has(path)) continue;
    const at = hostPathOf(fresh.file);
    if (at !== undefined && openFiles.has(at)) continue;
    const doc: WorkspaceDoc = {
      id: nextDocId(),
      name: lastSegment(path),
      path,
      group,
      text: fresh.text,
      dirty: false,
      origin: { kind: 'none' },
    };
    incoming.push(withFile(doc, fresh));
  }
  result.added = incoming.length;
  if (
    result.reloaded + result.marked + result.added + result.removed === 0 &&
    !changedAny(state.files, files)
  )
    return result;
  if (incoming.length)
    state.replaceSourceFiles(group, [...files.filter((d) => d.group === group), ...incoming]);
  else workspaceStore.setState({ files });
  if (activeReplaced) workspaceStore.setState((s) => ({ textRevision: s.textRevision + 1 }));
  leaveVanishedActive();
  return result;
}

function changedAny(before: WorkspaceDoc[], after: WorkspaceDoc[]): boolean {
  return before.length !== after.length || before.some((d, i) => d !== after[i]);
}

// Changes still to look at, per source, and whether a look is running: a
// burst (a checkout touching thousands of files) becomes one look and one
// update of the side panel, and changes arriving during a look wait for the
// next one instead of racing it.
interface Queue {
  changes: Map<string, ChangeKind>;
  reader: SourceReader;
  running: Promise<void> | null;
}
const queues = new Map<string, Queue>();

/**
 * Brings one source up to date with changes another program made. Resolves
 * once every change handed in so far is in the workspace.
 */
export function applyOutsideChanges(
  group: string,
  changes: OutsideChange[],
  reader: SourceReader,
): Promise<void> {
  let queue = queues.get(group);
  if (!queue) {
    queue = { changes: new Map(), reader, running: null };
    queues.set(group, queue);
  }
  queue.reader = reader;
  for (const { path, kind } of changes) {
    // "removed" wins over a hint that came before it only until the look,
    // which checks the disk anyway; any other pair is simply "look again".
    queue.changes.set(path, kind);
  }
  return drain(group, queue);
}

function drain(group: string, queue: Queue): Promise<void> {
  // A look under way takes up what came in meanwhile before it ends.
  if (queue.running) return queue.running;
  const run = async () => {
    while (queue.changes.size) {
      const batch = [...queue.changes].map(([path, kind]) => ({ path, kind }));
      queue.changes.clear();
      // A source closed meanwhile is left alone.
      if (!workspaceStore.getState().files.some((d) => d.group === group) && !isOpenSource(group)) continue;
      const found = await look(group, batch, queue.reader);
      const applied = fold(group, found, isOpenSource(group));
      report(group, applied);
    }
  };
  queue.running = run().finally(() => {
    queue.running = null;
  });
  return queue.running;
}

function isOpenSource(group: string): boolean {
  return workspaceStore.getState().folderSources.includes(group);
}

// New files say so; reloads and marks show on the documents themselves.
function report(group: string, applied: Applied): void {
  if (applied.added > 0)
    workspaceStore
      .getState()
      .showToast(`${applied.added} new file${plural(applied.added)} in \u201C${group}\u201D`);
}

// ── Reading a source back ────────────────────────────────────────────────

/**
 * The files of one source (an open folder, or the files opened on their
 * own under one group), named as its documents name them. One reader
 * serves one burst: the source may keep what it learnt for it.
 */
export function sourceReader(source: DocumentSource, group: string): SourceReader {
  const folder = workspaceStore.getState().folderOrigins[group];
  const fileAt = async (path: string): Promise<FileOrigin | null> => {
    if (folder) return source.resolve(folder, path);
    const doc = workspaceStore.getState().files.find((d) => d.group === group && d.path === path);
    return fileOf(doc?.origin);
  };
  const stampOf = source.burstStamps?.() ?? ((file: FileOrigin) => source.stat(file));
  return {
    async stamp(path) {
      const file = await fileAt(path);
      return file && stampOf(file);
    },
    async read(path) {
      const file = await fileAt(path);
      if (!file) return null;
      // The stamp before the read, as every read here takes it.
      const diskStamp = await stampOf(file);
      if (!diskStamp) return null;
      const { text, stamp } = await source.read(file, diskStamp);
      return { text, diskStamp: stamp ?? diskStamp, file };
    },
    async list(path) {
      if (!folder || !(await source.isFolder(folder, path))) return null;
      return (await source.list(folder, path)).map((listed) => listed.path);
    },
  };
}

// ── The choices of the bar ────────────────────────────────────────────────

function patchDoc(id: string, patch: (doc: WorkspaceDoc) => WorkspaceDoc): void {
  workspaceStore.setState((s) => ({ files: s.files.map((d) => (d.id === id ? patch(d) : d)) }));
}

/** Keep mine: the bar goes; the next save asks before replacing the other version. */
export function keepMine(id: string): void {
  patchDoc(id, (d) => {
    const next = { ...d };
    delete next.outside;
    return next;
  });
}

/** Reload: the disk's version replaces the edits, once the user agrees. */
export async function reloadFromDisk(id: string): Promise<boolean> {
  flushPendingWriteBack();
  const doc = workspaceStore.getState().files.find((d) => d.id === id);
  if (doc?.outside?.kind !== 'changed') return false;
  if (doc.dirty) {
    const ok = await workspaceStore.getState().askConfirm({
      title: 'Reload from disk?',
      msg: ['Your unsaved changes to ', { file: doc.name }, ' will be lost.'],
      ok: 'Reload',
    });
    if (!ok) return false;
  }
  const now = workspaceStore.getState().files.find((d) => d.id === id);
  if (now?.outside?.kind !== 'changed') return false;
  const { text, diskStamp } = now.outside;
  patchDoc(id, (d) => {
    const next: WorkspaceDoc = { ...d, text, dirty: false };
    if (diskStamp) next.diskStamp = diskStamp;
    delete next.outside;
    return next;
  });
  if (workspaceStore.getState().activeId === id)
    workspaceStore.setState((s) => ({ textRevision: s.textRevision + 1 }));
  return true;
}
