// Opening a folder again replaces its group's documents. Unsaved edits there
// are never dropped silently: the user is asked first, in the same words as
// closing that source, and a "Cancel" leaves the workspace as it was.
import { workspaceStore } from './store';

export async function confirmReplaceSource(group: string): Promise<boolean> {
  const state = workspaceStore.getState();
  if (!state.files.some((d) => d.group === group && d.dirty)) return true;
  return state.askConfirm({
    title: 'Replace folder?',
    msg: [
      'Some files in ',
      { folder: group },
      ' have unsaved changes. Open the folder again and discard them?',
    ],
    ok: 'Discard',
  });
}
