// The Visual lens writes its edits back a moment after the last keystroke. A
// save must not read the text before that write-back has landed, or it would
// write older text and mark newer text clean: the editor registers its
// pending write-back here and a save runs it first.
type WriteBack = () => void;

let pending: WriteBack | null = null;

export function setPendingWriteBack(fn: WriteBack | null): void {
  pending = fn;
}

export function flushPendingWriteBack(): void {
  const fn = pending;
  pending = null;
  fn?.();
}
