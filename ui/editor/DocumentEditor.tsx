import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { flushSync } from 'react-dom';
import { plural } from '../workspace/helpers';
import { activeDoc, workspaceStore, type ActiveMarks } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { defaultFindOptions, type FindOptions } from './find';
import { FindBar } from './FindBar';
import { readImages } from './images';
import { FindController, type FindReport, type ReplaceResult } from './lens/findController';
import type { Lens, LensPlace } from './lens/types';
import { VisualLens } from './lens/VisualLens';
import type { FormatKind, InsertKind } from './commands/formatCommands';
import { InsertDialog } from './toolbar/InsertDialog';

// What the frame and the toolbar call on the editor.
export interface DocumentEditorHandle {
  format(kind: FormatKind): void;
  applyColor(color: string): void;
  // With `replace`, the bar opens with its replace field.
  openFind(replace?: boolean): void;
  // Opens find on the active document with this query, at one of its
  // matches: the one at `offset` of the source in Raw, the `nth` in Visual
  // (whose text is the rendering's). Waits for the document's lens first.
  reveal(query: string, options: FindOptions, at: { offset: number; nth: number }): void;
  insertImages(files: File[]): void;
}

interface FrameBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

const handles = ['nw', 'ne', 'sw', 'se'] as const;
const store = () => workspaceStore.getState();
const noMarks: ActiveMarks = { bold: false, italic: false, code: false, block: 'p' };

// The Raw lens brings a code editor of its own, which most sessions in the
// Visual lens never need: it is fetched once the Visual lens is idle, or when
// Raw is first shown. A failed fetch is tried again on the next call.
type RawModule = typeof import('./lens/RawLens');
let rawModule: RawModule | null = null;
let rawLoading: Promise<RawModule> | null = null;

function loadRawLens(): Promise<RawModule> {
  if (!rawLoading) {
    rawLoading = import('./lens/RawLens').then((module) => (rawModule = module));
    rawLoading.catch(() => {
      rawLoading = null;
    });
  }
  return rawLoading;
}

function whenIdle(run: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(run, { timeout: 5000 });
    return () => cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, 2000);
  return () => window.clearTimeout(id);
}

function sameMarks(a: ActiveMarks, b: ActiveMarks): boolean {
  return a.bold === b.bold && a.italic === b.italic && a.code === b.code && a.block === b.block;
}

export const DocumentEditor = forwardRef<DocumentEditorHandle>(function DocumentEditor(_props, ref) {
  const view = useWorkspace((s) => s.view);
  const activeId = useWorkspace((s) => s.activeId);
  // The active document's text replaced from disk: load it again.
  const textRevision = useWorkspace((s) => s.textRevision);

  // Each lens has a container of its own, keyed by the lens, so React never
  // hands one lens's element (and the nodes the lens put in it) to the other.
  const containerRef = useRef<HTMLDivElement>(null);
  const lensRef = useRef<Lens | null>(null);
  const shownIdRef = useRef<string | null>(null);
  // The text revision the lens was last loaded for, and where the reader was
  // in it: a document loaded again from disk keeps the caret and the scroll.
  const revisionRef = useRef(textRevision);
  const placeRef = useRef<{ id: string; kind: string; lens: LensPlace; stage: number } | null>(null);

  const [dialog, setDialog] = useState<{ kind: InsertKind; label: string } | null>(null);

  const imageRef = useRef<HTMLImageElement | null>(null);
  const [frame, setFrame] = useState<FrameBox | null>(null);

  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [findRequest, setFindRequest] = useState<{
    text: string;
    replace: boolean;
    at?: { offset: number; nth: number };
  } | null>(null);
  const [found, setFound] = useState<FindReport>({ count: '', error: '' });
  const [replaceOpen, setReplaceOpen] = useState(false);
  const [replacement, setReplacement] = useState('');
  const [findOptions, setFindOptions] = useState<FindOptions>(defaultFindOptions);
  const findInput = useRef<HTMLInputElement>(null);
  const replaceInput = useRef<HTMLInputElement>(null);
  const finder = useRef<FindController | null>(null);
  finder.current ??= new FindController(() => lensRef.current, setFound);

  const stageOf = useCallback(
    (): HTMLElement | null => containerRef.current?.closest<HTMLElement>('.stage') ?? null,
    [],
  );

  const hideFrame = useCallback(() => {
    imageRef.current = null;
    setFrame(null);
  }, []);

  const updateFrame = useCallback(() => {
    const img = imageRef.current;
    const stage = stageOf();
    if (!img || !stage || !img.isConnected) {
      hideFrame();
      return;
    }
    const box = img.getBoundingClientRect();
    const stageBox = stage.getBoundingClientRect();
    setFrame({
      left: box.left - stageBox.left + stage.scrollLeft,
      top: box.top - stageBox.top + stage.scrollTop,
      width: box.width,
      height: box.height,
    });
  }, [hideFrame, stageOf]);

  // The dialog is on screen, focused, when the command returns: a key pressed
  // right after it must not reach the document behind.
  const askInsert = useCallback(
    (kind: InsertKind, label: string) => flushSync(() => setDialog({ kind, label })),
    [],
  );

  const insertFiles = useCallback(async (files: File[]) => {
    const images = await readImages(files);
    const lens = lensRef.current;
    if (!images.length || !lens) return;
    lens.insertImages(images);
    store().showToast(`Inserted ${images.length} image${plural(images.length)}`);
  }, []);

  // ── The lens ──────────────────────────────────────────────────────────

  useLayoutEffect(() => {
    const container = containerRef.current;
    const state = store();
    const doc = activeDoc(state);
    setFindOpen(false);
    setFound({ count: '', error: '' });
    hideFrame();
    if (!container || !doc) return;
    const id = doc.id;
    // Edits go into the document the lens shows, never into one opened since.
    const changed = (text: string) => {
      const now = store();
      if (now.activeId !== id) return;
      if (text !== activeDoc(now)?.text) now.updateActiveText(text, true);
    };
    const common = { changed, askInsert, toast: (message: string) => store().showToast(message) };
    let lens: Lens | null = null;
    let live = true;
    let cancelIdle: (() => void) | null = null;
    const reloaded = revisionRef.current !== textRevision;
    revisionRef.current = textRevision;
    const place = reloaded && placeRef.current?.id === id ? placeRef.current : null;
    placeRef.current = null;
    const mount = (made: Lens) => {
      lens = made;
      lensRef.current = made;
      made.load(activeDoc(store())?.text ?? doc.text);
      // Another document starts at its top, not where the last one was read.
      const stage = stageOf();
      if (stage && shownIdRef.current !== id) stage.scrollTop = 0;
      shownIdRef.current = id;
      if (place && place.kind === made.kind) {
        made.restorePlace(place.lens);
        if (stage) stage.scrollTop = place.stage;
      }
    };
    if (view === 'raw') {
      if (!sameMarks(state.activeMarks, noMarks)) state.setActiveMarks(noMarks);
      if (rawModule) mount(new rawModule.RawLens(container, common));
      else
        loadRawLens().then(
          (module) => {
            if (live) mount(new module.RawLens(container, common));
          },
          () => {
            if (live) store().showToast('The source editor could not be loaded');
          },
        );
    } else {
      mount(
        new VisualLens(container, {
          ...common,
          marks: (marks) => {
            if (!sameMarks(store().activeMarks, marks)) store().setActiveMarks(marks);
          },
          image: (image) => {
            imageRef.current = image;
            if (image) updateFrame();
            else setFrame(null);
          },
          pasteImages: (files) => void insertFiles(files),
        }),
      );
      if (!rawModule) cancelIdle = whenIdle(() => void loadRawLens().catch(() => undefined));
    }
    return () => {
      live = false;
      cancelIdle?.();
      finder.current?.reset();
      if (lens) {
        const shown = lens as Lens;
        placeRef.current = { id, kind: shown.kind, lens: shown.place(), stage: stageOf()?.scrollTop ?? 0 };
        (lens as Lens).destroy();
        if (lensRef.current === lens) lensRef.current = null;
      }
    };
  }, [activeId, view, textRevision, askInsert, hideFrame, insertFiles, stageOf, updateFrame]);

  useEffect(() => {
    const stage = stageOf();
    const follow = () => {
      if (imageRef.current) updateFrame();
    };
    stage?.addEventListener('scroll', follow, { passive: true });
    window.addEventListener('resize', follow);
    return () => {
      stage?.removeEventListener('scroll', follow);
      window.removeEventListener('resize', follow);
    };
  }, [view, stageOf, updateFrame]);

  // ── Find ──────────────────────────────────────────────────────────────

  const closeFind = useCallback(() => {
    setFindOpen(false);
    setFound({ count: '', error: '' });
    finder.current?.close();
  }, []);

  // The field of the bar the user is typing in, which keeps the focus while
  // a match is shown.
  const barField = useCallback(() => {
    const active = document.activeElement;
    return active === replaceInput.current ? replaceInput.current : findInput.current;
  }, []);

  const onOptions = useCallback(
    (options: FindOptions) => {
      setFindOptions(options);
      finder.current?.setOptions(options, barField());
    },
    [barField],
  );

  const reportReplaced = useCallback((result: ReplaceResult, all: boolean) => {
    if (!all && !result.skipped) return;
    const left = result.skipped
      ? ` (${result.skipped} left: ${result.skipped === 1 ? 'it runs' : 'they run'} over the edge of a block)`
      : '';
    if (all || result.replaced)
      store().showToast(`Replaced ${result.replaced} occurrence${plural(result.replaced)}${left}`);
    else store().showToast('This occurrence runs over the edge of a block and was left as it is');
  }, []);

  const onReplace = useCallback(() => {
    const result = finder.current?.replace(replacement, barField());
    if (result) reportReplaced(result, false);
  }, [replacement, barField, reportReplaced]);

  const onReplaceAll = useCallback(() => {
    const result = finder.current?.replaceAll(replacement);
    if (result) reportReplaced(result, true);
  }, [replacement, reportReplaced]);

  const onQuery = useCallback((text: string) => {
    setQuery(text);
    finder.current?.search(text, findInput.current);
  }, []);

  const onStep = useCallback((delta: 1 | -1) => finder.current?.step(delta, barField()), [barField]);

  const openFind = useCallback((replace = false) => {
    const selected = (lensRef.current?.selectedText() || document.getSelection()?.toString() || '').trim();
    // A long selection is rarely what one means to find; start empty instead.
    const initial = selected.length > 60 ? '' : selected;
    setFindOpen(true);
    setReplaceOpen(replace);
    setQuery(initial);
    setFindRequest({ text: initial, replace });
  }, []);

  // The bar takes focus and searches once it is in the page: a request made
  // outside an input event (the host's menu, a script) renders later, and a
  // frame callback can run before that render, leaving the keys in the document.
  // With the replace field, the focus goes to it once there is something to
  // find.
  const handledFind = useRef<{ text: string } | null>(null);
  useLayoutEffect(() => {
    if (!findRequest || handledFind.current === findRequest) return;
    handledFind.current = findRequest;
    const field = findRequest.replace && findRequest.text ? replaceInput.current : findInput.current;
    field?.focus();
    field?.select();
    finder.current?.search(findRequest.text, field, findRequest.at);
  }, [findRequest]);

  const reveal = useCallback((query: string, options: FindOptions, at: { offset: number; nth: number }) => {
    let frames = 0;
    const attempt = () => {
      const ready = lensRef.current !== null && shownIdRef.current === store().activeId;
      if (!ready) {
        if (frames++ < 300) requestAnimationFrame(attempt);
        return;
      }
      setFindOptions(options);
      if (finder.current) finder.current.options = { ...options };
      setFindOpen(true);
      setQuery(query);
      setFindRequest({ text: query, replace: false, at });
    };
    attempt();
  }, []);

  // ── Commands ──────────────────────────────────────────────────────────

  useImperativeHandle(
    ref,
    () => ({
      format: (kind) => lensRef.current?.format(kind),
      applyColor: (color) => lensRef.current?.applyColor(color),
      openFind,
      reveal,
      insertImages: (files) => void insertFiles(files),
    }),
    [openFind, reveal, insertFiles],
  );

  const startResize = useCallback(
    (corner: (typeof handles)[number], event: ReactPointerEvent<HTMLSpanElement>) => {
      event.preventDefault();
      event.stopPropagation();
      const img = imageRef.current;
      const lens = lensRef.current;
      if (!img || !(lens instanceof VisualLens)) return;
      // The drag keeps going when the pointer leaves the window.
      event.currentTarget.setPointerCapture?.(event.pointerId);
      const box = img.getBoundingClientRect();
      const east = corner === 'ne' || corner === 'se';
      const largest = (lens.container.clientWidth || 800) - 80;
      const move = (e: PointerEvent) => {
        const raw = east ? e.clientX - box.left : box.right - e.clientX;
        const width = Math.min(largest, Math.max(40, Math.round(raw)));
        img.style.width = `${width}px`;
        img.style.height = 'auto';
        img.setAttribute('width', String(width));
        updateFrame();
      };
      const up = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        lens.imageResized();
        updateFrame();
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    },
    [updateFrame],
  );

  // ── Dialog ────────────────────────────────────────────────────────────

  const onSubmit = useCallback(
    (url: string, label: string) => {
      const kind = dialog?.kind ?? 'link';
      setDialog(null);
      lensRef.current?.insertLink(kind, url, label);
    },
    [dialog],
  );

  const onCancel = useCallback(() => {
    setDialog(null);
    lensRef.current?.restoreSelection();
  }, []);

  return (
    <>
      {findOpen ? (
        <FindBar
          query={query}
          count={found.count}
          error={found.error}
          options={findOptions}
          replaceOpen={replaceOpen}
          replacement={replacement}
          inputRef={findInput}
          replaceRef={replaceInput}
          onQuery={onQuery}
          onOptions={onOptions}
          onReplacement={setReplacement}
          onToggleReplace={() => setReplaceOpen((open) => !open)}
          onStep={onStep}
          onReplace={onReplace}
          onReplaceAll={onReplaceAll}
          onClose={closeFind}
        />
      ) : null}
      {view === 'raw' ? (
        <div key="raw" className="content editorwrap" ref={containerRef} />
      ) : (
        <div key="visual" className="content reader" ref={containerRef} />
      )}
      {frame ? (
        <div
          className="img-resize"
          style={{ left: frame.left, top: frame.top, width: frame.width, height: frame.height }}
        >
          {handles.map((corner) => (
            <span
              key={corner}
              className={`irh irh-${corner}`}
              onPointerDown={(e) => startResize(corner, e)}
            />
          ))}
        </div>
      ) : null}
      {dialog ? (
        <InsertDialog
          kind={dialog.kind}
          initialLabel={dialog.label}
          onSubmit={onSubmit}
          onCancel={onCancel}
        />
      ) : null}
    </>
  );
});
