import { useEffect, useState } from 'react';

// The editor, with the Markdown renderer, the sanitiser and the converter back
// to Markdown, is most of the interface's script, and the first screen shows no
// document. So it is fetched once that screen has painted, or at once when a
// document is to be shown before then. A failed load is tried again on the next
// call instead of being remembered.
type EditorParts = typeof import('./editorParts');

let loaded: EditorParts | null = null;
let loading: Promise<EditorParts> | null = null;

export function loadEditor(): Promise<EditorParts> {
  if (!loading) {
    loading = import('./editorParts').then((parts) => (loaded = parts));
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

// The editor's components once loaded, else null. `needed`: a document is to be
// shown, so the load starts now rather than after the next painted frame.
export function useEditorParts(needed: boolean): EditorParts | null {
  const [parts, setParts] = useState(loaded);
  useEffect(() => {
    if (parts) return;
    let live = true;
    const load = () =>
      loadEditor().then(
        (p) => live && setParts(p),
        () => undefined,
      );
    if (needed) {
      void load();
      return () => {
        live = false;
      };
    }
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => void load(), 0);
    });
    return () => {
      live = false;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [needed, parts]);
  return parts;
}
