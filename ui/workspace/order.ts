import type { WorkspaceDoc } from './store';

// Names in the order a person reads them: letter case aside, and numbers by
// value ("file2" before "file10"), whatever engine draws the list. The side
// panel and stepping through the files (J/K) both follow it.
const nameOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function byFileName(a: WorkspaceDoc, b: WorkspaceDoc): number {
  return nameOrder.compare(a.name, b.name) || nameOrder.compare(a.path, b.path) || (a.path < b.path ? -1 : 1);
}
