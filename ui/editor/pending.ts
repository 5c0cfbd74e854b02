// The editor's pending write-back (the debounced conversion of the Visual
// surface into Markdown). Saving runs it first, so the text written is the
// text on screen.
let pending: (() => void) | null = null;

export function setPendingWriteBack(fn: (() => void) | null): void {
  pending = fn;
}

export function flushPendingWriteBack(): void {
  const run = pending;
  pending = null;
  run?.();
}
