// The parts of the File System Access API that the DOM typings leave out
// (pickers, permissions, directory iteration, move), each checked for before
// use because browsers offer different subsets of it.

export type PermissionMode = 'read' | 'readwrite';
export type PermissionAnswer = 'granted' | 'denied' | 'prompt';

interface PermissionHandle {
  queryPermission?(descriptor: { mode: PermissionMode }): Promise<PermissionAnswer>;
  requestPermission?(descriptor: { mode: PermissionMode }): Promise<PermissionAnswer>;
}

export interface IterableDirectoryHandle {
  entries(): AsyncIterableIterator<[string, FileSystemHandle]>;
}

export interface MovableFileHandle {
  move?(newName: string): Promise<void>;
}

export interface PickerType {
  description: string;
  accept: Record<string, string[]>;
}

export interface PickerWindow {
  showOpenFilePicker?(options: {
    id?: string;
    multiple?: boolean;
    excludeAcceptAllOption?: boolean;
    types?: PickerType[];
  }): Promise<FileSystemFileHandle[]>;
  showDirectoryPicker?(options: { id?: string; mode?: PermissionMode }): Promise<FileSystemDirectoryHandle>;
  showSaveFilePicker?(options: {
    id?: string;
    suggestedName?: string;
    types?: PickerType[];
  }): Promise<FileSystemFileHandle>;
}

export function pickers(): PickerWindow {
  return window as unknown as PickerWindow;
}

export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

// A handle without queryPermission counts as "prompt".
export async function queryPermission(
  handle: FileSystemHandle,
  mode: PermissionMode,
): Promise<PermissionAnswer> {
  const h = handle as unknown as PermissionHandle;
  return h.queryPermission ? h.queryPermission({ mode }) : 'prompt';
}

// A handle without requestPermission counts as "denied".
export async function requestPermission(
  handle: FileSystemHandle,
  mode: PermissionMode,
): Promise<PermissionAnswer> {
  const h = handle as unknown as PermissionHandle;
  return h.requestPermission ? h.requestPermission({ mode }) : 'denied';
}

export function hasQueryPermission(handle: FileSystemHandle): boolean {
  return typeof (handle as unknown as PermissionHandle).queryPermission === 'function';
}

// Queried first, requested only when not already granted.
export async function ensurePermission(handle: FileSystemHandle, mode: PermissionMode): Promise<boolean> {
  if ((await queryPermission(handle, mode)) === 'granted') return true;
  return (await requestPermission(handle, mode)) === 'granted';
}

export function directoryEntries(
  directory: FileSystemDirectoryHandle,
): AsyncIterableIterator<[string, FileSystemHandle]> {
  return (directory as unknown as IterableDirectoryHandle).entries();
}
