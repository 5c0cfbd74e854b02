import type { FormatKind } from '../editor/toolbar/formatKinds';

// What the frame calls on the mounted document editor.
export interface EditorCommands {
  format(kind: FormatKind): void;
  applyColor(color: string): void;
  openFind(): void;
  insertImages(files: File[]): void;
}
