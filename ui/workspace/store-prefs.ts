// The preferences slice: the lens, the side panel, the page theme and the
// folded groups, plus the document last read. The actions only change the
// state; one persisting step (below) writes to storage what changed through
// them. A value read back at start, or set for the moment by the layout (the
// panel folded away in a narrow window), is never written out as if the
// user had chosen it.
import type { StoreApi } from 'zustand/vanilla';
import { readPref, removePref, writePref } from './prefs';

export type View = 'visual' | 'raw';
export type DocTheme = 'light' | 'dark';

export interface PrefsData {
  view: View;
  railCollapsed: boolean;
  docTheme: DocTheme;
  collapsedGroups: string[];
}

export interface PrefsActions {
  setView(view: View): void;
  toggleRail(): void;
  setDocTheme(theme: DocTheme): void;
  toggleGroup(group: string): void;
  hydratePrefs(): void;
}

export const initialPrefs: PrefsData = {
  view: 'visual',
  railCollapsed: false,
  docTheme: 'light',
  collapsedGroups: [],
};

function parseCollapsed(raw: string | null): string[] {
  try {
    const value: unknown = JSON.parse(raw ?? '[]');
    if (Array.isArray(value) && value.every((v) => typeof v === 'string')) return value;
  } catch {
    // Falls through to the empty list.
  }
  return [];
}

// Set while a preference action runs: only its changes are the user's choice.
export interface Choosing {
  now: boolean;
}

export function prefsSlice<S extends PrefsData>(
  set: StoreApi<S>['setState'],
  get: () => S,
  choosing: Choosing,
): PrefsActions {
  const choose = (patch: Partial<PrefsData>) => {
    choosing.now = true;
    try {
      set(patch as Partial<S>);
    } finally {
      choosing.now = false;
    }
  };
  return {
    setView: (view) => choose({ view }),
    toggleRail: () => choose({ railCollapsed: !get().railCollapsed }),
    setDocTheme: (docTheme) => choose({ docTheme }),
    toggleGroup(group) {
      const current = get().collapsedGroups;
      choose({
        collapsedGroups: current.includes(group) ? current.filter((g) => g !== group) : [...current, group],
      });
    },
    hydratePrefs() {
      const patch: Partial<PrefsData> = {};
      const view = readPref('vlx-view');
      if (view === 'visual' || view === 'raw') patch.view = view;
      if (readPref('vlx-rail') === '1') patch.railCollapsed = true;
      patch.docTheme = readPref('vlx-doc') === 'dark' ? 'dark' : 'light';
      patch.collapsedGroups = parseCollapsed(readPref('vlx-collapsed'));
      set(patch as Partial<S>);
      // The retired free colour preference.
      removePref('vlx-color');
    },
  };
}

/** Writes each preference to storage when the user changes it, and only then. */
export function persistPrefs<S extends PrefsData>(
  store: StoreApi<S>,
  choosing: Choosing,
  lastKey: (state: S) => string | null | undefined,
): () => void {
  return store.subscribe((s, before) => {
    const key = lastKey(s);
    // undefined: nothing changed that says which document was read last.
    if (key !== lastKey(before) && key !== undefined) {
      if (key === null) removePref('vlx-last');
      else writePref('vlx-last', key);
    }
    if (!choosing.now) return;
    if (s.view !== before.view) writePref('vlx-view', s.view);
    if (s.railCollapsed !== before.railCollapsed) writePref('vlx-rail', s.railCollapsed ? '1' : '0');
    if (s.docTheme !== before.docTheme) writePref('vlx-doc', s.docTheme);
    if (s.collapsedGroups !== before.collapsedGroups)
      writePref('vlx-collapsed', JSON.stringify(s.collapsedGroups));
  });
}
