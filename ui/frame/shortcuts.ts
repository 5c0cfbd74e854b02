// The window-wide keyboard shortcuts. Open dialogs handle their own keys, so
// nothing here runs while one is shown.
import { windowCommandFor } from '../editor/commands/formatCommands';
import { workspaceStore } from '../workspace/store';
import type { EditorCommands } from './editorHandle';
import { useSearchPanel } from './SearchPanel';

export interface ShortcutTargets {
  openFile: () => void;
  openFolder: () => void;
  save: () => void;
  editor: () => EditorCommands | null;
}

const dialogSelector = '.confirm-scrim, .about-scrim, .help-scrim, .dlg-overlay';

function isTypingInField(el: Element | null): boolean {
  if (!(el instanceof HTMLElement) || el.isContentEditable) return false;
  return el instanceof HTMLInputElement || (el instanceof HTMLTextAreaElement && el.id !== 'editor');
}

function isEditable(el: Element | null): boolean {
  return (
    el instanceof HTMLInputElement ||
    el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLElement && el.isContentEditable)
  );
}

// On the next frame, bring the active file row into view without moving a
// row that is already visible.
export function scrollActiveFileIntoView(): void {
  requestAnimationFrame(() => {
    document.querySelector('.file.on')?.scrollIntoView({ block: 'nearest' });
  });
}

// The keys pressed while the window showed only the first screen written
// into the page, before the application listened (assets/public/first-screen.js
// keeps them); empty on later calls and where nothing kept them.
export function takeEarlyKeys(): KeyboardEvent[] {
  const take = (window as { veldraneEarlyKeys?: () => KeyboardEvent[] }).veldraneEarlyKeys;
  return typeof take === 'function' ? take() : [];
}

export function handleGlobalKey(event: KeyboardEvent, targets: ShortcutTargets): void {
  if (document.querySelector(dialogSelector)) return;
  const mod = event.metaKey || event.ctrlKey;
  const key = event.key.toLowerCase();
  const focused = document.activeElement;
  const state = workspaceStore.getState();
  const hasDoc = state.activeId !== null;

  if (mod) {
    let run: (() => void) | null = null;
    if (key === 'o') run = event.shiftKey ? targets.openFolder : targets.openFile;
    else if (key === 'n') run = state.newDoc;
    else if (key === 's') run = targets.save;
    else if (key === 'f' && event.shiftKey) run = useSearchPanel.getState().show;
    else if (key === 'f' && hasDoc) run = () => targets.editor()?.openFind();
    // Ctrl+Shift+H is the outline's.
    else if (key === 'h' && !event.shiftKey && hasDoc) run = () => targets.editor()?.openFind(true);
    else if (hasDoc && !isTypingInField(focused)) {
      const kind = windowCommandFor(key, event.shiftKey);
      if (kind) run = () => targets.editor()?.format(kind);
    }
    if (run) {
      event.preventDefault();
      run();
    }
    return;
  }

  if (isEditable(focused) || state.files.length === 0) return;
  if (event.key === 'Tab') {
    event.preventDefault();
    state.toggleView();
  } else if (key === 'j' || event.key === 'ArrowDown') {
    state.stepFile(1);
    scrollActiveFileIntoView();
  } else if (key === 'k' || event.key === 'ArrowUp') {
    state.stepFile(-1);
    scrollActiveFileIntoView();
  }
}
