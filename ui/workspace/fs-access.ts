// The parts of the File System Access API that the DOM typings leave out
// (pickers, permissions, directory iteration, move), each checked for before
// use because browsers offer different subsets of it.

import { markdownFilePattern, type DiskStamp } from './helpers';
import { skippedName } from './source';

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

export const notFound = (error: unknown) =>
  error instanceof DOMException && (error.name === 'NotFoundError' || error.name === 'TypeMismatchError');

// The File is a snapshot: its size and time belong to the very bytes read.
export const stampOf = (file: File): DiskStamp => ({ size: file.size, mtime: file.lastModified });

export async function folderAt(
  root: FileSystemDirectoryHandle,
  path: string,
  create = false,
): Promise<FileSystemDirectoryHandle> {
  let dir = root;
  for (const part of path.split('/').filter(Boolean)) dir = await dir.getDirectoryHandle(part, { create });
  return dir;
}

export interface WalkEntry {
  handle: FileSystemFileHandle;
  path: string;
  name: string;
}

export async function walkDirectoryHandle(
  directory: FileSystemDirectoryHandle,
  prefix: string,
  out: WalkEntry[],
): Promise<void> {
  for await (const [name, handle] of directoryEntries(directory)) {
    if (skippedName(name)) continue;
    const path = prefix ? `${prefix}/${name}` : name;
    if (handle.kind === 'directory') {
      await walkDirectoryHandle(handle as FileSystemDirectoryHandle, path, out);
    } else if (markdownFilePattern.test(name)) {
      out.push({ handle: handle as FileSystemFileHandle, path, name });
    }
  }
}
