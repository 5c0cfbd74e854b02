// Small pure helpers shared by the store, the file operations and the panels.
import type { DiskStamp, DocOrigin } from './source';

export type { DiskStamp };

export interface WorkspaceDoc {
  id: string;
  name: string;
  path: string;
  group: string;
  text: string;
  dirty: boolean;
  // The file it is read from and saved to, if any.
  origin: DocOrigin;
  // The file's size and modification time when it was last read or written
  // here, so a save can tell that another program changed it since.
  diskStamp?: DiskStamp;
  // Unsaved edits brought back from the recovery journal at start, and
  // whether the file changed on disk since they were made.
  recovered?: { changedOnDisk: boolean };
  // Another program changed the file while this document had unsaved edits
  // (the version on disk, waiting for the user's choice), or deleted it.
  outside?: OutsideMark;
}

export type OutsideMark = { kind: 'changed'; text: string; diskStamp?: DiskStamp } | { kind: 'deleted' };

export function sameStamp(a: DiskStamp, b: DiskStamp): boolean {
  return a.size === b.size && a.mtime === b.mtime;
}

// U+241F: a character no file name or folder name carries, so the key is
// unambiguous without escaping.
const keySeparator = '\u241F';

export function docKey(doc: Pick<WorkspaceDoc, 'group' | 'path'>): string {
  return (doc.group ?? '') + keySeparator + doc.path;
}

export function filterDocs(docs: WorkspaceDoc[], query: string): WorkspaceDoc[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return docs;
  return docs.filter((d) => d.name.toLowerCase().includes(needle) || d.path.toLowerCase().includes(needle));
}

let docCounter = 0;

export function nextDocId(): string {
  return `f${docCounter++}`;
}

export function activeDoc(state: {
  files: WorkspaceDoc[];
  activeId: string | null;
}): WorkspaceDoc | undefined {
  if (state.activeId === null) return undefined;
  return state.files.find((d) => d.id === state.activeId);
}

// No global flag: `test` must not carry a lastIndex from one name to the next.
export const markdownFilePattern = /\.(?:md|markdown|mdx|txt)$/i;

const htmlEntities: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeHtml(value: unknown): string {
  return String(value).replace(/[&<>"]/g, (c) => htmlEntities[c]);
}

// "s" unless the count is exactly one, for the count notices.
export function plural(n: number): string {
  return n === 1 ? '' : 's';
}
