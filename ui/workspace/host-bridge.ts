// The host bridge client: a thin, typed wrapper over the raw call that the
// host injects. Blobs are turned into ArrayBuffers first: WebKit crashes the
// host process on a Blob request body.
import type { HostInvokeOptions } from './host';
// The host's command table, which the host is built from too: a command
// name missing from it does not compile.
import type commandTable from './host-commands.json';

export type HostCommand = keyof typeof commandTable.commands;

export async function invoke<T = unknown>(
  command: HostCommand,
  args?: unknown,
  options?: HostInvokeOptions,
): Promise<T> {
  const bridge = window.__VELDRANE__;
  if (!bridge) throw new Error('The desktop host is not present');
  const payload = args instanceof Blob ? await args.arrayBuffer() : args;
  return (await bridge.invoke(command, payload, options)) as T;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  recursive?: boolean;
  filters?: DialogFilter[];
  fileAccessMode?: 'scoped';
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
  // Regular files only: size in bytes and modification time in milliseconds.
  size?: number;
  mtime?: number;
}

export interface FileStat {
  isFile: boolean;
  isDirectory: boolean;
  size: number;
  mtime: number;
}

// Null when the user cancelled; one path or a list of them otherwise.
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke('plugin:dialog|save', { options });
}

// The host sends the raw bytes; decoding here drops a leading byte-order mark
// and turns malformed sequences into U+FFFD, like the browser's File.text().
export async function readTextFile(path: string): Promise<string> {
  const bytes = await invoke<ArrayBuffer | ArrayBufferView | string>('plugin:fs|read_text_file', { path });
  if (typeof bytes === 'string') return bytes;
  return new TextDecoder('utf-8').decode(bytes);
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke('plugin:fs|read_dir', { path });
}

// A link is followed: the stat is of the file a read or write would reach.
export function statFile(path: string): Promise<FileStat> {
  return invoke('plugin:fs|stat', { path });
}

// UTF-8 without a byte-order mark; the path travels in a header because the
// body is the file's bytes.
export async function writeTextFile(path: string, text: string): Promise<void> {
  const bytes = new TextEncoder().encode(text);
  const body = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  await invoke('plugin:fs|write_text_file', body, { headers: { path: encodeURIComponent(path) } });
}

export async function renameFile(oldPath: string, newPath: string): Promise<void> {
  await invoke('plugin:fs|rename', { oldPath, newPath });
}

export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

// Makes a folder and the folders above it that are missing.
export async function makeDir(path: string): Promise<void> {
  await invoke('plugin:fs|mkdir', { path, recursive: true });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}

// The page has settled its unsaved work; the window may close.
export async function closeWindow(): Promise<void> {
  await invoke('window|close');
}

// The file of the document about to print: the print dialog's "Print to
// File" starts beside it, under its name.
export async function setPrintTarget(path: string): Promise<void> {
  await invoke('print|target', { path });
}

// What to open at start: the command line's files and folders, or what was
// open when the app last closed; `missing` names what is no longer there.
export interface StartSession {
  folders: string[];
  files: string[];
  active: string;
  missing: string[];
}

export function startSession(): Promise<StartSession> {
  return invoke<StartSession>('session|start');
}

export async function saveSession(open: {
  folders: string[];
  files: string[];
  active: string;
}): Promise<void> {
  await invoke('session|save', open);
}

// The recovery journal's entries, kept by the host in its private state
// folder. What an entry holds beyond these is the page's own.
export interface HostJournalEntry {
  key: string;
  name: string;
  text: string;
  nativePath?: string;
  [more: string]: unknown;
}

export async function writeJournal(entry: HostJournalEntry): Promise<void> {
  await invoke('journal|write', entry);
}

export async function removeJournal(key: string): Promise<void> {
  await invoke('journal|remove', { key });
}

export function listJournal(): Promise<HostJournalEntry[]> {
  return invoke<HostJournalEntry[]>('journal|list');
}

// What the host is to watch for outside changes: the open folders (with
// everything under them) and the loose open files. The answer is what it
// does watch: only what the user gave the app, and only what exists.
export interface WatchTargets {
  folders: string[];
  files: string[];
}

export function setWatches(targets: WatchTargets): Promise<WatchTargets> {
  return invoke<WatchTargets>('watch|set', targets);
}

export interface WatchBatch {
  events: { path: string; kind: 'added' | 'changed' | 'removed' }[];
  // More changes than worth listing: every watched source is looked at afresh.
  overflow: boolean;
}

// The standing question: answered once a burst of changes has settled, or
// empty after a while with nothing to tell.
export function nextWatchBatch(): Promise<WatchBatch> {
  return invoke<WatchBatch>('watch|next');
}
