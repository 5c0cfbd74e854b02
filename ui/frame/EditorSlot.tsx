import type { RefObject } from 'react';
import type { EditorCommands } from './editorHandle';

// The stage's editor while a document is active.
export function EditorSlot(_props: { editorRef: RefObject<EditorCommands | null> }) {
  return null;
}
