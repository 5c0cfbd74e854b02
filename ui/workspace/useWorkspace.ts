// The React binding of the workspace store: components select one field and
// re-render only when that field's value is no longer identical.
import { useStore } from 'zustand';
import { workspaceStore, type WorkspaceState } from './store';

export function useWorkspace<T>(selector: (state: WorkspaceState) => T): T {
  return useStore(workspaceStore, selector);
}
