// The workspace store, in slices: the documents (every open document, the
// active one, the filter), the sources they came from (the open folders),
// the preferences (written to storage by one persisting step) and the
// notices (the one passing notice and the one pending question). Records and
// lists are replaced, never mutated, so subscribers can compare by identity.
// No React here; useWorkspace.ts binds it.
import { byFileName } from './order';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { activeDoc, docKey, filterDocs, type WorkspaceDoc } from './helpers';
import { readPref } from './prefs';
import { noOrigin, siblingPath, type FolderOrigin } from './source';
import { initialNotices, noticesSlice, type NoticesActions, type NoticesData } from './store-notices';
import { initialPrefs, persistPrefs, prefsSlice, type PrefsActions, type PrefsData } from './store-prefs';

export type { Choice, Confirmation, ConfirmOptions, MessagePart, Toast } from './store-notices';
export type { DocTheme, View } from './store-prefs';

export {
  activeDoc,
  docKey,
  escapeHtml,
  filterDocs,
  markdownFilePattern,
  nextDocId,
  plural,
  type WorkspaceDoc,
} from './helpers';

export interface ActiveMarks {
  bold: boolean;
  italic: boolean;
  code: boolean;
  block: string;
}

export interface AddSourceOptions {
  open?: boolean;
  replace?: boolean;
  isFolder?: boolean;
  // The folder the documents were read from, where it can be read again.
  origin?: FolderOrigin;
}

// The documents slice.
export interface DocumentsData {
  files: WorkspaceDoc[];
  activeId: string | null;
  query: string;
  activeMarks: ActiveMarks;
  // Counts the times a document's text was replaced from outside the editor
  // (a folder refreshed with a newer file on disk): the editor loads the
  // active document again when it changes.
  textRevision: number;
}

// The sources slice: the open folders, in the order they were opened, and
// how each can be read again (none for a folder read through the plain
// folder input); the web app's remembered folder.
export interface SourcesData {
  folderSources: string[];
  folderOrigins: Record<string, FolderOrigin>;
  dirHandle: FileSystemDirectoryHandle | null;
  restoreHandle: FileSystemDirectoryHandle | null;
}

export interface WorkspaceData extends DocumentsData, SourcesData, PrefsData, NoticesData {}

export interface DocumentsActions {
  setQuery(text: string): void;
  setActiveMarks(marks: ActiveMarks): void;
  toggleView(): void;
  addSource(docs: WorkspaceDoc[], group: string, options?: AddSourceOptions): void;
  replaceSourceFiles(group: string, docs: WorkspaceDoc[]): void;
  openDoc(id: string): void;
  /** Resolves once the document is closed or the close was declined. */
  closeDoc(id: string): Promise<void>;
  /** Resolves once the source is removed or the removal was declined. */
  removeSource(group: string): Promise<void>;
  clearToWelcome(): void;
  newDoc(): void;
  stepFile(delta: 1 | -1): void;
  updateActiveText(text: string, markDirty?: boolean): void;
  setActiveClean(): void;
  /** One document changed in place; every other record keeps its identity. */
  patchDoc(id: string, patch: (doc: WorkspaceDoc) => WorkspaceDoc): void;
  renameActiveFile(name: string, detach: boolean): void;
  /** Renames a document (the active one or not); `detach` lets its file go. */
  renameDoc(id: string, name: string, detach: boolean): void;
}

export interface SourcesActions {
  setDirHandle(handle: FileSystemDirectoryHandle | null): void;
  setRestoreHandle(handle: FileSystemDirectoryHandle | null): void;
}

export type WorkspaceActions = DocumentsActions & SourcesActions & PrefsActions & NoticesActions;

export type WorkspaceState = WorkspaceData & WorkspaceActions;

export const initialWorkspaceData: Readonly<WorkspaceData> = Object.freeze({
  files: [],
  activeId: null,
  query: '',
  activeMarks: { bold: false, italic: false, code: false, block: 'p' },
  textRevision: 0,
  folderSources: [],
  folderOrigins: {},
  dirHandle: null,
  restoreHandle: null,
  ...initialPrefs,
  ...initialNotices,
});

// One collator for every sort: the same default-locale comparison as
// localeCompare, without rebuilding it for each pair in a 10,000-file folder.
const collator = new Intl.Collator();

// Groups in turn, and in each the names as the side panel shows them, so
// that stepping through the files goes down the list.
function sortFiles(files: WorkspaceDoc[]): WorkspaceDoc[] {
  return [...files].sort((a, b) => collator.compare(a.group, b.group) || byFileName(a, b));
}

function withoutKey<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!Object.prototype.hasOwnProperty.call(map, key)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

type Set = StoreApi<WorkspaceState>['setState'];
type Get = () => WorkspaceState;

function documentsSlice(set: Set, get: Get): DocumentsActions {
  let newDocCounter = 0;

  const patchDoc = (id: string, patch: (doc: WorkspaceDoc) => WorkspaceDoc) =>
    set((s) => {
      const index = s.files.findIndex((d) => d.id === id);
      if (index < 0) return s;
      const files = s.files.slice();
      files[index] = patch(files[index]);
      return { files };
    });

  const patchActive = (patch: (doc: WorkspaceDoc) => WorkspaceDoc) => {
    const id = get().activeId;
    if (id !== null) patchDoc(id, patch);
  };

  return {
    setQuery: (text) => set({ query: text }),
    setActiveMarks: (marks) => set({ activeMarks: marks }),

    toggleView() {
      const s = get();
      if (s.files.length === 0) return;
      s.setView(s.view === 'visual' ? 'raw' : 'visual');
    },

    addSource(docs, group, options = {}) {
      const { open = true, replace = true, isFolder = false, origin } = options;
      const incoming = docs.map((d) => (d.group === group ? d : { ...d, group }));

      set((s) => {
        const base = replace ? s.files.filter((d) => d.group !== group) : s.files.slice();
        const keys = new Set(base.map(docKey));
        for (const doc of incoming) {
          const key = docKey(doc);
          if (keys.has(key)) continue;
          keys.add(key);
          base.push(doc);
        }
        const patch: Partial<WorkspaceData> = { files: sortFiles(base) };
        if (isFolder && !s.folderSources.includes(group)) patch.folderSources = [...s.folderSources, group];
        if (origin) patch.folderOrigins = { ...s.folderOrigins, [group]: origin };
        return patch;
      });

      if (!open || incoming.length === 0) return;
      const last = readPref('vlx-last');
      const remembered = last === null ? undefined : get().files.find((d) => docKey(d) === last);
      get().openDoc((remembered ?? incoming[0]).id);
    },

    replaceSourceFiles(group, docs) {
      set((s) => ({ files: sortFiles([...s.files.filter((d) => d.group !== group), ...docs]) }));
    },

    openDoc(id) {
      if (!get().files.some((d) => d.id === id)) return;
      set({ activeId: id });
    },

    async closeDoc(id) {
      const doc = get().files.find((d) => d.id === id);
      if (!doc) return;
      if (doc.dirty) {
        const discard = await get().askConfirm({
          title: 'Discard changes?',
          msg: [{ file: doc.name }, ' has unsaved changes. Close it and discard them?'],
          ok: 'Discard',
        });
        if (!discard) return;
      }
      const s = get();
      const position = s.files.findIndex((d) => d.id === id);
      if (position < 0) return;
      const wasActive = s.activeId === id;
      const remaining = s.files.filter((d) => d.id !== id);
      set({ files: remaining });
      if (!wasActive) return;
      if (remaining.length === 0) {
        get().clearToWelcome();
        return;
      }
      const neighbour = remaining[position] ?? remaining[position - 1] ?? remaining[0];
      const visible = filterDocs(remaining, s.query);
      const next = visible.includes(neighbour) ? neighbour : (visible[0] ?? neighbour);
      get().openDoc(next.id);
    },

    async removeSource(group) {
      if (get().files.some((d) => d.group === group && d.dirty)) {
        const close = await get().askConfirm({
          title: 'Close folder?',
          msg: ['Some files in ', { folder: group }, ' have unsaved changes. Close it and discard them?'],
          ok: 'Close',
        });
        if (!close) return;
      }
      const activeWasInGroup = activeDoc(get())?.group === group;
      set((s) => ({
        files: s.files.filter((d) => d.group !== group),
        folderOrigins: withoutKey(s.folderOrigins, group),
        folderSources: s.folderSources.includes(group)
          ? s.folderSources.filter((g) => g !== group)
          : s.folderSources,
      }));
      if (activeWasInGroup) {
        const first = get().files[0];
        if (first) get().openDoc(first.id);
        else get().clearToWelcome();
      }
      get().showToast(`Closed \u201C${group}\u201D`);
    },

    clearToWelcome() {
      set({ activeId: null });
    },

    newDoc() {
      const id = `n${newDocCounter++}`;
      const doc: WorkspaceDoc = {
        id,
        name: 'Untitled.md',
        path: `Untitled-${id}.md`,
        group: 'Drafts',
        text: '',
        dirty: true,
        origin: noOrigin,
      };
      set((s) => ({ files: [doc, ...s.files], activeId: id }));
      // A new document starts in Visual, and so does the next start.
      get().setView('visual');
      get().showToast('New document started');
    },

    stepFile(delta) {
      const s = get();
      const visible = filterDocs(s.files, s.query);
      if (visible.length === 0) return;
      const position = Math.max(
        0,
        visible.findIndex((d) => d.id === s.activeId),
      );
      const index = Math.min(visible.length - 1, Math.max(0, position + delta));
      s.openDoc(visible[index].id);
    },

    updateActiveText(text, markDirty = true) {
      patchActive((doc) => ({ ...doc, text, dirty: markDirty || doc.dirty }));
    },

    setActiveClean() {
      patchActive((doc) => ({ ...doc, dirty: false }));
    },

    patchDoc,

    renameActiveFile(name, detach) {
      const id = get().activeId;
      if (id !== null) get().renameDoc(id, name, detach);
    },

    // The new name stands beside the old one: a document of a folder keeps
    // its place in the folder.
    renameDoc(id, name, detach) {
      patchDoc(id, (doc) => {
        const renamed: WorkspaceDoc = { ...doc, name, path: siblingPath(doc.path, name) };
        if (detach) {
          renamed.origin = noOrigin;
          renamed.dirty = true;
        }
        return renamed;
      });
    },
  };
}

function sourcesSlice(set: Set): SourcesActions {
  return {
    setDirHandle: (handle) => set({ dirHandle: handle }),
    setRestoreHandle: (handle) => set({ restoreHandle: handle }),
  };
}

// The document last read, for the next start: its key while one is shown,
// null at the welcome page; undefined while the active one is being
// replaced (it says nothing then).
function lastReadKey(s: WorkspaceState): string | null | undefined {
  if (s.activeId === null) return null;
  const doc = activeDoc(s);
  return doc ? docKey(doc) : undefined;
}

/** A fresh store with its own new-document counter and confirmation slot. */
export function createWorkspaceStore(): StoreApi<WorkspaceState> {
  const choosing = { now: false };
  const store = createStore<WorkspaceState>()((set, get) => ({
    ...initialWorkspaceData,
    ...documentsSlice(set, get),
    ...sourcesSlice(set),
    ...prefsSlice(set, get, choosing),
    ...noticesSlice(set),
  }));
  persistPrefs(store, choosing, lastReadKey);
  return store;
}

/** The page's one store. */
export const workspaceStore: StoreApi<WorkspaceState> = createWorkspaceStore();
