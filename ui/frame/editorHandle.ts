import type { FindOptions } from '../editor/find';
import type { FormatKind } from '../editor/commands/formatCommands';

// What the frame calls on the mounted document editor.
export interface EditorCommands {
  format(kind: FormatKind): void;
  applyColor(color: string): void;
  // With `replace`, the bar opens with its replace field.
  openFind(replace?: boolean): void;
  reveal(query: string, options: FindOptions, at: { offset: number; nth: number }): void;
  insertImages(files: File[]): void;
}
