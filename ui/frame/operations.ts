// The workspace's file operations as the frame starts them. One seam, so the
// components name each operation once.
import { workspaceStore, type WorkspaceDoc } from '../workspace/store';

const store = () => workspaceStore.getState();

export async function openFiles(): Promise<boolean> {
  return false;
}
export async function openFolder(): Promise<boolean> {
  return false;
}
export async function openPickedFiles(_files: File[]): Promise<void> {}
export async function openPickedFolder(_files: File[]): Promise<void> {}
export async function importFiles(_files: File[]): Promise<void> {}
export async function openDropped(_transfer: DataTransfer): Promise<void> {}
export async function restoreLastFolder(): Promise<void> {}
export async function reopenLastFolder(): Promise<void> {}
export async function refreshSource(_group: string): Promise<void> {}
export async function saveActive(): Promise<void> {
  if (!store().activeId) store().showToast('No document open');
}
export async function renameActive(name: string): Promise<void> {
  store().renameActiveFile(name, false);
}
export function downloadDoc(_doc: WorkspaceDoc): void {}
export function printDocument(_doc: WorkspaceDoc): void {}
export function exportHtml(_doc: WorkspaceDoc): void {}
