// Where documents come from and go back to. Each app has one document
// source: the desktop app's goes through the host's dialogs and file
// service, the web app's through the browser's file handles. Opening,
// refreshing, saving, renaming, the journal and outside changes are written
// once over this interface (documents.ts, outside.ts, journal.ts); only the
// two implementations know paths or handles.

/** A file's size and modification time when it was last read or written. */
export interface DiskStamp {
  size: number;
  mtime: number;
}

/** One file a document can be read from and written back to. */
export type FileOrigin = { kind: 'host'; path: string } | { kind: 'handle'; handle: FileSystemFileHandle };

/**
 * Where a document stands: a file of a source, or no file at all (a new
 * draft, a file read through a plain file input or a drop, or one whose
 * link to its file was let go). A save of the latter asks for a place.
 */
export type DocOrigin = FileOrigin | { kind: 'none' };

/** An open folder of a source, everything under it included. */
export type FolderOrigin =
  { kind: 'host'; root: string } | { kind: 'handle'; handle: FileSystemDirectoryHandle };

export const noOrigin: DocOrigin = Object.freeze({ kind: 'none' });

export function fileOf(origin: DocOrigin | undefined): FileOrigin | null {
  return origin && origin.kind !== 'none' ? origin : null;
}

/** A document's path on disk, where it has one (the desktop app's files). */
export function hostPathOf(origin: DocOrigin | undefined): string | undefined {
  return origin?.kind === 'host' ? origin.path : undefined;
}

export function handleOf(origin: DocOrigin | undefined): FileSystemFileHandle | undefined {
  return origin?.kind === 'handle' ? origin.handle : undefined;
}

/** A Markdown file under an open folder, as a listing finds it. */
export interface ListedFile {
  file: FileOrigin;
  // Relative to the folder, "/"-separated: the document's path.
  path: string;
  name: string;
  // Size and time from the listing itself, where it gives them: taken
  // before the file is read.
  stamp?: DiskStamp;
}

export interface ReadResult {
  text: string;
  // Taken before the read: a change that lands between the two shows as a
  // change at the next save (asked about once too often), never the other
  // way round (a change overwritten without asking).
  stamp?: DiskStamp;
}

/** What the user chose in a save dialog; "none" where there is no dialog. */
export type SaveTarget = FileOrigin | null | 'none';

// The notices of each app, in the words its users already know.
export interface SourceWords {
  loaded(count: number, group: string): string;
  refreshed(added: number): string;
  saved(name: string, inPlace: boolean): string;
  renameKept(name: string): string;
  // A refresh that failed: said so, or (the web app) left unsaid.
  refreshFailed: string | null;
}

export interface DocumentSource {
  readonly kind: FileOrigin['kind'];
  readonly words: SourceWords;
  // A file that cannot be written in place: the web app asks for another
  // place, the desktop app says the save failed.
  readonly writeFailure: 'ask' | 'report';
  // Whether files picked one by one are kept only when they are Markdown
  // (the desktop dialog's filter can be switched off; the web picker's
  // "all files" choice is taken as the user's word).
  readonly pickedFilesFiltered: boolean;
  /**
   * Files the user picks; null when cancelled, "none" where the source has
   * no dialog (the page's plain file input takes over). Throws when the
   * dialog fails.
   */
  pickFiles(): Promise<FileOrigin[] | null | 'none'>;
  /** A folder the user picks; null when cancelled, "none" without a dialog. */
  pickFolder(): Promise<FolderOrigin | null | 'none'>;
  /** The name a folder's documents are grouped under. */
  folderName(folder: FolderOrigin): string;
  /** A folder the user picked was opened: the web app remembers it. */
  opened?(folder: FolderOrigin): void;
  /** Whether the folder may be read again now (asking the user, where needed). */
  mayRefresh?(folder: FolderOrigin): Promise<boolean>;
  /** A place to save a new file; null when cancelled, "none" without a dialog. */
  pickSaveTarget(suggestedName: string): Promise<SaveTarget>;
  /** The Markdown files under a folder (or a folder below it), listing order. */
  list(folder: FolderOrigin, under?: string): Promise<ListedFile[]>;
  /** Whether the path under the folder is a folder; false when it is not there. */
  isFolder(folder: FolderOrigin, path: string): Promise<boolean>;
  /** The file at a path under a folder; null when the source can tell it is not there. */
  resolve(folder: FolderOrigin, path: string): Promise<FileOrigin | null>;
  /** The text, with the given stamp (a listing's) or one taken before the read. */
  read(file: FileOrigin, stamp?: DiskStamp): Promise<ReadResult>;
  /** Size and time now; null when the file is gone or is not a file. */
  stat(file: FileOrigin): Promise<DiskStamp | null>;
  /** Writes the text whole; the stamp of what is on disk after. */
  write(file: FileOrigin, text: string): Promise<DiskStamp | undefined>;
  /**
   * A file another program deleted, made writable again where it was
   * (its folder made again too). `made` is false when it is there again.
   */
  recreate(
    file: FileOrigin | null,
    folder: FolderOrigin | undefined,
    path: string,
  ): Promise<{ file: FileOrigin; made: boolean } | null>;
  /** The file under its new name beside it; null when that cannot be done. */
  rename(
    file: FileOrigin,
    newName: string,
    folder: FolderOrigin | undefined,
    path: string,
  ): Promise<FileOrigin | null>;
  same(a: FileOrigin, b: FileOrigin): Promise<boolean>;
  /**
   * A stamp lookup for one burst of outside changes, where the source has a
   * cheaper way than a stat per file (one listing per folder).
   */
  burstStamps?(): (file: FileOrigin) => Promise<DiskStamp | null>;
  /** Starts following outside changes to what is open. */
  watch(): void;
}

// The kinds of file documents are opened from and saved to, for every
// dialog of both apps: one name, one list of extensions. (A listing takes
// the same ones: markdownFilePattern.)
export const documentFileKind = {
  name: 'Markdown & text',
  extensions: ['md', 'markdown', 'mdx', 'txt'],
} as const;

// Hidden entries and installed packages are never part of a folder source,
// and only Markdown and text files are documents.
export function skippedName(name: string): boolean {
  return name.startsWith('.') || name === 'node_modules';
}

export function ignoredPath(path: string): boolean {
  return path.split('/').some(skippedName);
}

// Reads issued at once: enough to keep the disk (or the host's bridge
// workers) busy, few enough that a huge folder never holds thousands of
// requests and their bytes in flight.
const parallelReads = 8;

/** Runs `work` over the items a few at a time; results in item order. */
export async function eachLimited<T, R>(items: T[], work: (item: T) => Promise<R>): Promise<R[]> {
  const out = new Array<R>(items.length);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && next < items.length) {
      const i = next++;
      try {
        out[i] = await work(items[i]);
      } catch (error) {
        failed = true;
        throw error;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(parallelReads, items.length) }, worker));
  return out;
}

export function lastSegment(path: string): string {
  const segments = path.split(/[/\\]+/).filter(Boolean);
  return segments.length ? segments[segments.length - 1] : path;
}

/** The path of a sibling: the same folder, another name. */
export function siblingPath(path: string, name: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? name : `${path.slice(0, cut + 1)}${name}`;
}
