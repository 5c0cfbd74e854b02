// The workspace store: every open document, the active one, the lens, the
// filter, the preferences and the one pending notice and confirmation.
// Records and lists are replaced, never mutated, so subscribers can compare
// by identity. No React here; useWorkspace.ts binds it.
import { byFileName } from './order';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { activeDoc, docKey, filterDocs, type WorkspaceDoc } from './helpers';
import { readPref, removePref, writePref } from './prefs';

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

export type View = 'visual' | 'raw';
export type DocTheme = 'light' | 'dark';

export interface ActiveMarks {
  bold: boolean;
  italic: boolean;
  code: boolean;
  block: string;
}

export interface Toast {
  id: number;
  msg: string;
}

// A question's message: plain text, with names the dialog sets apart. The
// dialog shows every part as text, so a file or folder name is never read
// as markup, whatever it holds.
export type MessagePart = string | { file: string } | { folder: string };

export interface Confirmation {
  title: string;
  msg: MessagePart[];
  ok: string;
  cancel: string;
  // A third answer between the two, when the question has one.
  alt?: string;
}

export interface ConfirmOptions {
  title?: string | null;
  msg?: string | MessagePart[] | null;
  ok?: string | null;
  cancel?: string | null;
}

export type Choice = 'ok' | 'alt' | 'cancel';

export interface AddSourceOptions {
  open?: boolean;
  replace?: boolean;
  isFolder?: boolean;
  handle?: FileSystemDirectoryHandle;
  nativeRoot?: string;
}

export interface WorkspaceData {
  files: WorkspaceDoc[];
  activeId: string | null;
  view: View;
  query: string;
  railCollapsed: boolean;
  docTheme: DocTheme;
  dirHandle: FileSystemDirectoryHandle | null;
  restoreHandle: FileSystemDirectoryHandle | null;
  sourceHandles: Record<string, FileSystemDirectoryHandle>;
  nativeSourceRoots: Record<string, string>;
  folderSources: string[];
  collapsedGroups: string[];
  toast: Toast | null;
  confirm: Confirmation | null;
  activeMarks: ActiveMarks;
  // Counts the times a document's text was replaced from outside the editor
  // (a folder refreshed with a newer file on disk): the editor loads the
  // active document again when it changes.
  textRevision: number;
}

export interface WorkspaceActions {
  setQuery(text: string): void;
  setActiveMarks(marks: ActiveMarks): void;
  setView(view: View): void;
  toggleView(): void;
  toggleRail(): void;
  setDocTheme(theme: DocTheme): void;
  toggleGroup(group: string): void;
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
  assignHandleToActive(handle: FileSystemFileHandle, name: string, path: string): void;
  assignNativePathToActive(nativePath: string, name: string, path: string): void;
  renameActiveFile(name: string, detach: boolean): void;
  setDirHandle(handle: FileSystemDirectoryHandle | null): void;
  setRestoreHandle(handle: FileSystemDirectoryHandle | null): void;
  showToast(msg: string): void;
  clearToast(): void;
  askConfirm(options?: ConfirmOptions): Promise<boolean>;
  /** The same question with a third answer ("alt") between yes and no. */
  askChoice(options: ConfirmOptions & { alt: string }): Promise<Choice>;
  settleConfirm(answer: boolean | 'alt'): void;
  hydratePrefs(): void;
}

export type WorkspaceState = WorkspaceData & WorkspaceActions;

export const initialWorkspaceData: Readonly<WorkspaceData> = Object.freeze({
  files: [],
  activeId: null,
  view: 'visual',
  query: '',
  railCollapsed: false,
  docTheme: 'light',
  dirHandle: null,
  restoreHandle: null,
  sourceHandles: {},
  nativeSourceRoots: {},
  folderSources: [],
  collapsedGroups: [],
  toast: null,
  confirm: null,
  activeMarks: { bold: false, italic: false, code: false, block: 'p' },
  textRevision: 0,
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

function parseCollapsed(raw: string | null): string[] {
  try {
    const value: unknown = JSON.parse(raw ?? '[]');
    if (Array.isArray(value) && value.every((v) => typeof v === 'string')) return value;
  } catch {
    // Falls through to the empty list.
  }
  return [];
}

/** A fresh store with its own new-document counter and confirmation slot. */
export function createWorkspaceStore(): StoreApi<WorkspaceState> {
  let newDocCounter = 0;
  let settlePending: ((answer: Choice) => void) | null = null;

  return createStore<WorkspaceState>()((set, get) => {
    // Replaces the active record only; every other record keeps its identity.
    const patchActive = (patch: (doc: WorkspaceDoc) => WorkspaceDoc) =>
      set((s) => {
        const index = s.files.findIndex((d) => d.id === s.activeId);
        if (index < 0) return s;
        const files = s.files.slice();
        files[index] = patch(files[index]);
        return { files };
      });

    const ask = (options: ConfirmOptions, alt?: string) => {
      // The interface never asks twice at once; should it happen, the
      // earlier question counts as declined rather than hanging forever.
      settlePending?.('cancel');
      const confirm: Confirmation = {
        title: options.title ?? 'Are you sure?',
        msg: typeof options.msg === 'string' ? (options.msg ? [options.msg] : []) : (options.msg ?? []),
        ok: options.ok ?? 'OK',
        cancel: options.cancel ?? 'Cancel',
      };
      if (alt !== undefined) confirm.alt = alt;
      return new Promise<Choice>((resolve) => {
        settlePending = resolve;
        set({ confirm });
      });
    };

    const actions: WorkspaceActions = {
      setQuery: (text) => set({ query: text }),
      setActiveMarks: (marks) => set({ activeMarks: marks }),

      setView(view) {
        writePref('vlx-view', view);
        set({ view });
      },

      toggleView() {
        const s = get();
        if (s.files.length === 0) return;
        s.setView(s.view === 'visual' ? 'raw' : 'visual');
      },

      toggleRail() {
        const collapsed = !get().railCollapsed;
        set({ railCollapsed: collapsed });
        writePref('vlx-rail', collapsed ? '1' : '0');
      },

      setDocTheme(theme) {
        writePref('vlx-doc', theme);
        set({ docTheme: theme });
      },

      toggleGroup(group) {
        const current = get().collapsedGroups;
        const next = current.includes(group) ? current.filter((g) => g !== group) : [...current, group];
        set({ collapsedGroups: next });
        writePref('vlx-collapsed', JSON.stringify(next));
      },

      addSource(docs, group, options = {}) {
        const { open = true, replace = true, isFolder = false, handle, nativeRoot } = options;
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
          if (handle) patch.sourceHandles = { ...s.sourceHandles, [group]: handle };
          if (nativeRoot !== undefined)
            patch.nativeSourceRoots = { ...s.nativeSourceRoots, [group]: nativeRoot };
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
        const doc = get().files.find((d) => d.id === id);
        if (!doc) return;
        writePref('vlx-last', docKey(doc));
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
          sourceHandles: withoutKey(s.sourceHandles, group),
          nativeSourceRoots: withoutKey(s.nativeSourceRoots, group),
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
        removePref('vlx-last');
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
        };
        set((s) => ({ files: [doc, ...s.files], activeId: id, view: 'visual' }));
        writePref('vlx-view', 'visual');
        writePref('vlx-last', docKey(doc));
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

      assignHandleToActive(handle, name, path) {
        patchActive((doc) => ({ ...doc, handle, name, path, dirty: false }));
      },

      assignNativePathToActive(nativePath, name, path) {
        patchActive((doc) => ({ ...doc, nativePath, name, path, dirty: false }));
      },

      renameActiveFile(name, detach) {
        patchActive((doc) => {
          const renamed: WorkspaceDoc = { ...doc, name, path: doc.group ? `${doc.group}/${name}` : name };
          if (detach) {
            delete renamed.handle;
            delete renamed.nativePath;
            renamed.dirty = true;
          }
          return renamed;
        });
        const doc = activeDoc(get());
        if (doc) writePref('vlx-last', docKey(doc));
      },

      setDirHandle: (handle) => set({ dirHandle: handle }),
      setRestoreHandle: (handle) => set({ restoreHandle: handle }),

      showToast(msg) {
        set((s) => ({ toast: { id: (s.toast?.id ?? 0) + 1, msg } }));
      },

      clearToast: () => set({ toast: null }),

      async askConfirm(options = {}) {
        return (await ask(options)) === 'ok';
      },

      askChoice(options) {
        return ask(options, options.alt);
      },

      settleConfirm(answer) {
        const settle = settlePending;
        settlePending = null;
        set({ confirm: null });
        settle?.(answer === 'alt' ? 'alt' : answer ? 'ok' : 'cancel');
      },

      hydratePrefs() {
        const patch: Partial<WorkspaceData> = {};
        const view = readPref('vlx-view');
        if (view === 'visual' || view === 'raw') patch.view = view;
        if (readPref('vlx-rail') === '1') patch.railCollapsed = true;
        patch.docTheme = readPref('vlx-doc') === 'dark' ? 'dark' : 'light';
        patch.collapsedGroups = parseCollapsed(readPref('vlx-collapsed'));
        set(patch);
        removePref('vlx-color');
      },
    };

    return { ...initialWorkspaceData, ...actions };
  });
}

/** The page's one store. */
export const workspaceStore: StoreApi<WorkspaceState> = createWorkspaceStore();
