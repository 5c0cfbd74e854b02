// The recovery journal: the text of every document with unsaved edits, kept
// on this computer within about a second of the last edit, until the
// document is saved or the user lets its edits go. At the next start
// (after a crash, a kill, a power cut, or a page reload) the documents come
// back as unsaved documents.
//
// The desktop app keeps the journal through the host, in its private state
// folder; the web app in IndexedDB. An entry is written whole or not at all
// on both, so a torn entry never comes back as a document.
import { isDesktopHost, loadHostServices } from './host';
import { nextDocId, plural, sameStamp, type DiskStamp, type WorkspaceDoc } from './helpers';
import { readPref } from './prefs';
import { sourceOf } from './documents';
import { fileOf, hostPathOf, noOrigin, type FileOrigin } from './source';
import { workspaceStore, type WorkspaceState } from './store';

export interface JournalEntry {
  key: string;
  name: string;
  text: string;
  // Where the document stood: its group (a folder's name, "Drafts", ...)
  // and its path there.
  group: string;
  path: string;
  nativePath?: string;
  handle?: FileSystemFileHandle;
  // The file as it was when the text was read from it or last saved: the
  // version these edits were made on.
  base?: DiskStamp;
  at: number;
}

export interface JournalBackend {
  put(entry: JournalEntry): Promise<void>;
  remove(key: string): Promise<void>;
  list(): Promise<unknown[]>;
}

export const recoveredGroup = 'Recovered';

// How long after an edit its text is journaled. Typing that never pauses
// is journaled this often too: the timer is not pushed back by each key.
export const JOURNAL_DELAY_MS = 700;

const store = () => workspaceStore.getState();

function isStamp(value: unknown): value is DiskStamp {
  const stamp = value as DiskStamp | null;
  return !!stamp && typeof stamp.size === 'number' && typeof stamp.mtime === 'number';
}

// What came back from storage, checked field by field: anything else is not
// an entry of this app's.
export function readEntry(value: unknown): JournalEntry | null {
  if (!value || typeof value !== 'object') return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.key !== 'string' || typeof raw.text !== 'string' || typeof raw.name !== 'string')
    return null;
  const entry: JournalEntry = {
    key: raw.key,
    name: raw.name || 'Untitled.md',
    text: raw.text,
    group: typeof raw.group === 'string' ? raw.group : '',
    path: typeof raw.path === 'string' && raw.path ? raw.path : raw.name || 'Untitled.md',
    at: typeof raw.at === 'number' ? raw.at : 0,
  };
  if (typeof raw.nativePath === 'string' && raw.nativePath) entry.nativePath = raw.nativePath;
  if (raw.handle && typeof (raw.handle as FileSystemFileHandle).getFile === 'function')
    entry.handle = raw.handle as FileSystemFileHandle;
  if (isStamp(raw.base)) entry.base = { size: raw.base.size, mtime: raw.base.mtime };
  return entry;
}

const hostBackend: JournalBackend = {
  async put(entry) {
    const host = await loadHostServices();
    if (!host) throw new Error('The desktop host is not present');
    const { handle: _handle, ...plain } = entry;
    await host.writeJournal(plain);
  },
  async remove(key) {
    const host = await loadHostServices();
    if (!host) throw new Error('The desktop host is not present');
    await host.removeJournal(key);
  },
  async list() {
    const host = await loadHostServices();
    if (!host) return [];
    return await host.listJournal();
  },
};

// A database of its own, so that its upgrades never wait on the remembered
// folder's.
function openJournalDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('vlx-journal', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('entries', { keyPath: 'key' });
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error('The journal database is blocked'));
  });
}

let database: Promise<IDBDatabase> | null = null;

function journalDb(): Promise<IDBDatabase> {
  database ??= openJournalDb().then((db) => {
    // Another tab upgrading the database: let it, and open afresh next time.
    db.onversionchange = () => {
      db.close();
      database = null;
    };
    return db;
  });
  database.catch(() => {
    database = null;
  });
  return database;
}

function transact<T>(mode: IDBTransactionMode, work: (entries: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  return journalDb().then(
    (db) =>
      new Promise<T>((resolve, reject) => {
        const tx = db.transaction('entries', mode, { durability: 'strict' });
        const request = work(tx.objectStore('entries'));
        // Done only once the transaction is: an entry is stored whole or not.
        tx.oncomplete = () => resolve(request.result);
        tx.onerror = () => reject(tx.error);
        tx.onabort = () => reject(tx.error ?? new Error('The journal write was aborted'));
      }),
  );
}

// Two tabs of the web app share the database. Each page holds a lock of its
// own for as long as it lives and marks its entries with it: a listing
// leaves out another live tab's entries and takes over those of a tab that
// is gone, so that one tab brings them back, once.
const pageRun = newKey();
const runLock = (run: string) => `vlx-journal-${run}`;
let holding: Promise<void> | null = null;

function holdRunLock(): Promise<void> {
  holding ??= new Promise<void>((held) => {
    if (!navigator.locks) {
      held();
      return;
    }
    void navigator.locks
      .request(runLock(pageRun), () => {
        held();
        // Released when the page goes.
        return new Promise<never>(() => undefined);
      })
      .catch(() => held());
  });
  return holding;
}

async function liveRuns(): Promise<Set<string> | null> {
  if (!navigator.locks) return null;
  try {
    const { held = [] } = await navigator.locks.query();
    return new Set(held.map((lock) => lock.name ?? ''));
  } catch {
    return null;
  }
}

const browserBackend: JournalBackend = {
  async put(entry) {
    await holdRunLock();
    await transact('readwrite', (entries) => entries.put({ ...entry, run: pageRun }));
  },
  async remove(key) {
    await transact('readwrite', (entries) => entries.delete(key));
  },
  async list() {
    await holdRunLock();
    const all = await transact<unknown[]>('readonly', (entries) => entries.getAll());
    const live = await liveRuns();
    const mine: unknown[] = [];
    for (const item of all) {
      const run = (item as { run?: unknown } | null)?.run;
      if (run !== pageRun) {
        // Without locks to ask, every entry is taken: two tabs at once is the
        // rarer case than a tab that is gone.
        if (typeof run === 'string' && live?.has(runLock(run))) continue;
        const claimed = { ...(item as object), run: pageRun };
        await transact('readwrite', (entries) => entries.put(claimed)).catch(() => undefined);
        mine.push(claimed);
        continue;
      }
      mine.push(item);
    }
    return mine;
  },
};

export function journalBackend(): JournalBackend {
  return isDesktopHost() ? hostBackend : browserBackend;
}

function newKey(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join(
    '',
  );
}

function metaOf(name: string, path: string, nativePath: string | undefined): string {
  return `${name}\u0000${path}\u0000${nativePath ?? ''}`;
}

const docMeta = (doc: WorkspaceDoc) => metaOf(doc.name, doc.path, hostPathOf(doc.origin));

// The file an entry was journaled for, as stored: a path on disk (desktop)
// or a file handle (web).
function entryFile(entry: Pick<JournalEntry, 'nativePath' | 'handle'>): FileOrigin | null {
  if (entry.nativePath) return { kind: 'host', path: entry.nativePath };
  if (entry.handle) return { kind: 'handle', handle: entry.handle };
  return null;
}

// The journal of one page: which entry each open document writes to, what
// was last written there, and the one queue every write goes through, so
// that an older text never lands after a newer one.
export class RecoveryJournal {
  private keys = new Map<string, string>();
  // The text and the name last written to each entry. The text is compared
  // on its own: a length that differs answers at once, where joining it into
  // one string with the name would copy a large document at every pause.
  private written = new Map<string, { text: string; meta: string }>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private queue: Promise<void> = Promise.resolve();
  private unsubscribe: (() => void) | null = null;
  private failedOnce = false;

  constructor(private backend: JournalBackend) {}

  /** Follows the store from now on. */
  start(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = workspaceStore.subscribe((state, previous) => {
      if (state.files !== previous.files) this.schedule();
      if (state.folderSources !== previous.folderSources) void this.mergeIntoFolders();
    });
    this.schedule();
  }

  // A folder opened after the start (in the web app, one that needed the
  // user's permission again) may hold a file whose edits came back under
  // "Recovered": they move into that folder's document instead of showing
  // the file twice.
  private merging = false;

  private async mergeIntoFolders(): Promise<void> {
    if (this.merging) return;
    this.merging = true;
    try {
      const recovered = store().files.filter((d) => d.group === recoveredGroup && fileOf(d.origin));
      for (const doc of recovered) {
        const file = fileOf(doc.origin)!;
        const folders = new Set(store().folderSources);
        let target: WorkspaceDoc | undefined;
        for (const candidate of store().files) {
          if (!folders.has(candidate.group) || candidate.dirty) continue;
          if (await sameFile(candidate, file)) {
            target = candidate;
            break;
          }
        }
        if (!target) continue;
        const into = target.id;
        const wasActive = store().activeId === doc.id;
        workspaceStore.setState((s) => ({
          files: s.files
            .filter((d) => d.id !== doc.id)
            .map((d) => {
              if (d.id !== into) return d;
              const next: WorkspaceDoc = { ...d, text: doc.text, dirty: doc.dirty };
              if (doc.recovered) next.recovered = doc.recovered;
              if (doc.diskStamp) next.diskStamp = doc.diskStamp;
              return next;
            }),
          textRevision: s.textRevision + 1,
        }));
        const key = this.keys.get(doc.id);
        if (key) {
          this.keys.delete(doc.id);
          this.keys.set(into, key);
        }
        if (wasActive) store().openDoc(into);
      }
    } finally {
      this.merging = false;
    }
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, JOURNAL_DELAY_MS);
  }

  private entryFor(doc: WorkspaceDoc, key: string): JournalEntry {
    const entry: JournalEntry = {
      key,
      name: doc.name,
      text: doc.text,
      group: doc.group,
      path: doc.path,
      at: Date.now(),
    };
    if (doc.origin.kind === 'host') entry.nativePath = doc.origin.path;
    if (doc.origin.kind === 'handle') entry.handle = doc.origin.handle;
    if (doc.diskStamp) entry.base = doc.diskStamp;
    return entry;
  }

  // Brings storage up to the store: every dirty document's text written
  // where it changed, every entry whose document was saved or closed removed.
  flush(): Promise<void> {
    const files = store().files;
    const live = new Set<string>();
    const puts: JournalEntry[] = [];
    for (const doc of files) {
      if (!doc.dirty) continue;
      let key = this.keys.get(doc.id);
      if (!key) {
        key = newKey();
        this.keys.set(doc.id, key);
      }
      live.add(doc.id);
      const meta = docMeta(doc);
      const last = this.written.get(key);
      if (last && last.text === doc.text && last.meta === meta) continue;
      this.written.set(key, { text: doc.text, meta });
      puts.push(this.entryFor(doc, key));
    }
    const removals: string[] = [];
    for (const [id, key] of this.keys) {
      if (live.has(id)) continue;
      this.keys.delete(id);
      this.written.delete(key);
      removals.push(key);
    }
    if (!puts.length && !removals.length) return this.queue;
    this.queue = this.queue.then(async () => {
      for (const entry of puts) {
        try {
          await this.backend.put(entry);
        } catch {
          // Written again at the next edit; the user hears of it once.
          this.written.delete(entry.key);
          if (!this.failedOnce) {
            this.failedOnce = true;
            store().showToast('Could not keep a copy of unsaved changes on this computer');
          }
        }
      }
      for (const key of removals) await this.backend.remove(key).catch(() => undefined);
    });
    return this.queue;
  }

  /** Every entry let go: the user chose to close without saving. */
  discardAll(): Promise<void> {
    this.stop();
    const keys = [...this.keys.values()];
    this.keys.clear();
    this.written.clear();
    this.queue = this.queue.then(async () => {
      for (const key of keys) await this.backend.remove(key).catch(() => undefined);
    });
    return this.queue;
  }

  /** A document that came back from the journal keeps writing to its entry. */
  adopt(id: string, entry: JournalEntry): void {
    this.keys.set(id, entry.key);
    this.written.set(entry.key, { text: entry.text, meta: metaOf(entry.name, entry.path, entry.nativePath) });
  }

  /** An entry that holds nothing unsaved any more is let go. */
  drop(key: string): Promise<void> {
    this.queue = this.queue.then(() => this.backend.remove(key).catch(() => undefined));
    return this.queue;
  }
}

async function stampNow(file: FileOrigin | null): Promise<DiskStamp | null> {
  if (!file) return null;
  try {
    return await sourceOf(file).stat(file);
  } catch {
    // Not readable now: changed, as far as the user is concerned.
    return null;
  }
}

async function sameFile(doc: WorkspaceDoc, file: FileOrigin | null): Promise<boolean> {
  const own = fileOf(doc.origin);
  if (!file || !own || own.kind !== file.kind) return false;
  return sourceOf(file).same(own, file);
}

function folderGroups(state: WorkspaceState): Set<string> {
  return new Set(state.folderSources);
}

/**
 * Brings journaled documents back as unsaved documents: into the open
 * document of the same file when it is open, else under its folder when the
 * folder is open, else under "Recovered". Returns how many came back.
 */
export async function recover(journal: RecoveryJournal, backend: JournalBackend): Promise<number> {
  let listed: unknown[];
  try {
    listed = await backend.list();
  } catch {
    return 0;
  }
  const entries = listed.map(readEntry).filter((e): e is JournalEntry => e !== null);
  entries.sort((a, b) => a.at - b.at);
  let count = 0;
  let changed = 0;
  const added = new Map<string, WorkspaceDoc[]>();
  for (const entry of entries) {
    const file = entryFile(entry);
    const now = await stampNow(file);
    const hasFile = file !== null;
    const changedOnDisk = hasFile && (!entry.base || !now || !sameStamp(entry.base, now));
    const recovered = { changedOnDisk };
    let open: WorkspaceDoc | undefined;
    for (const doc of store().files) {
      if (await sameFile(doc, file)) {
        open = doc;
        break;
      }
    }
    if (open && open.text === entry.text && !changedOnDisk) {
      // Saved after all (the removal never landed): nothing to bring back.
      void journal.drop(entry.key);
      continue;
    }
    if (open) {
      const id = open.id;
      workspaceStore.setState((s) => ({
        files: s.files.map((d) => {
          if (d.id !== id) return d;
          const next: WorkspaceDoc = { ...d, text: entry.text, dirty: true, recovered };
          // The next save compares the disk with the version these edits
          // were made on, and asks when another program changed it since.
          if (entry.base) next.diskStamp = entry.base;
          else delete next.diskStamp;
          // What is on disk now was just read into the document: the bar
          // above it offers Reload, Keep mine and Compare against it.
          if (changedOnDisk)
            next.outside = { kind: 'changed', text: d.text, ...(d.diskStamp && { diskStamp: d.diskStamp }) };
          return next;
        }),
        textRevision: s.textRevision + 1,
      }));
      journal.adopt(id, entry);
    } else {
      const group = entry.group && folderGroups(store()).has(entry.group) ? entry.group : recoveredGroup;
      const doc: WorkspaceDoc = {
        id: nextDocId(),
        name: entry.name,
        path: group === recoveredGroup ? uniquePath(entry, added.get(group) ?? []) : entry.path,
        group,
        text: entry.text,
        dirty: true,
        recovered,
        origin: file ?? noOrigin,
      };
      if (entry.base) doc.diskStamp = entry.base;
      added.set(group, [...(added.get(group) ?? []), doc]);
      journal.adopt(doc.id, entry);
    }
    count += 1;
    if (changedOnDisk) changed += 1;
  }
  for (const [group, docs] of added) store().addSource(docs, group, { replace: false, open: false });
  if (store().activeId === null && store().files.length) {
    const first = [...added.values()][0]?.[0] ?? store().files[0];
    store().openDoc(first.id);
  }
  if (count) {
    const changedNote = changed
      ? ` ${changed} changed on disk since; saving ${changed === 1 ? 'it asks' : 'them asks'} first.`
      : '';
    store().showToast(
      `Recovered ${count} unsaved document${plural(count)}.${changedNote} Close one without saving to discard it.`,
    );
  }
  return count;
}

// Two recovered drafts both called "Untitled.md" stay two rows.
function uniquePath(entry: JournalEntry, taken: WorkspaceDoc[]): string {
  const base = entry.nativePath ?? entry.path;
  let path = base;
  for (let n = 2; taken.some((d) => d.path === path); n++) path = `${base} (${n})`;
  return path;
}

let pageJournal: RecoveryJournal | null = null;

/** Recovers what the last run left unsaved, then journals from now on. */
export async function startJournal(): Promise<void> {
  // Off only by hand (the preference "vlx-journal" set to "off"): the
  // benchmark's reference, and for a computer where no copy may stay.
  if (readPref('vlx-journal') === 'off') return;
  const backend = journalBackend();
  pageJournal = new RecoveryJournal(backend);
  try {
    await recover(pageJournal, backend);
  } finally {
    pageJournal.start();
  }
}

/** Lets every unsaved edit go, at the user's word (closing without saving). */
export function discardJournal(): Promise<void> {
  return pageJournal?.discardAll() ?? Promise.resolve();
}
