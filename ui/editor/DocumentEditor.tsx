import {
  forwardRef,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { flushSync } from 'react-dom';
import { escapeHtml, plural } from '../workspace/helpers';
import { activeDoc, workspaceStore } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';
import { BlockMap } from './blocks';
import { buildTextMap, findAll, locate, type TextMap } from './find';
import { FindBar } from './FindBar';
import { readImages } from './images';
import { renderMarkdown, toMarkdown } from './markdown';
import { setPendingWriteBack } from './pending';
import { dropRestatedSpans } from './writeback';
import { rawColour, rawEdit } from './raw-commands';
import type { FormatKind } from './toolbar/formatKinds';
import { InsertDialog, type InsertKind } from './toolbar/InsertDialog';
import {
  applyColour,
  ensureBlock,
  inlineCode,
  leaveQuote,
  listCommand,
  quoteCommand,
  readMarks,
  selectionInside,
  setStyleWithCss,
} from './visual-commands';

// What the frame and the toolbar call on the editor.
export interface DocumentEditorHandle {
  format(kind: FormatKind): void;
  applyColor(color: string): void;
  openFind(): void;
  insertImages(files: File[]): void;
}

interface FrameBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

const WRITE_BACK_DELAY = 160;
const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);
const typingInputs = new Set(['insertText', 'insertParagraph', 'insertLineBreak', 'deleteContentBackward']);
const blockKinds = new Set<FormatKind>(['h1', 'h2', 'h3', 'normal', 'list', 'olist', 'task', 'quote']);
const handles = ['nw', 'ne', 'sw', 'se'] as const;
const store = () => workspaceStore.getState();

function exec(command: string, value?: string): boolean {
  try {
    return document.execCommand(command, false, value);
  } catch {
    return false;
  }
}

// Replaces a range of the text area through its own editing, so that its
// undo history records the change.
function replaceText(area: HTMLTextAreaElement, start: number, end: number, text: string): void {
  area.setSelectionRange(start, end);
  const done = text === '' ? start === end || exec('delete') : exec('insertText', text);
  if (!done) area.setRangeText(text, start, end, 'end');
}

// A failed conversion in a paste counts as an empty result.
function orEmpty(convert: () => string): string {
  try {
    return convert();
  } catch {
    return '';
  }
}

function clearHighlight(): void {
  if (typeof CSS !== 'undefined' && 'highlights' in CSS) CSS.highlights.delete('vlx-find');
}

// The first or the last place for the caret in the surface: in its first or
// last text that is more than white space between blocks.
function documentEdge(surface: HTMLElement, end: boolean): [Node, number] {
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (node.nodeValue?.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  });
  let text: Node | null;
  if (end) {
    let last: Node = surface;
    while (last.lastChild) last = last.lastChild;
    walker.currentNode = last;
    text = last.nodeType === Node.TEXT_NODE && last.nodeValue?.trim() ? last : walker.previousNode();
  } else text = walker.nextNode();
  if (!text) return [surface, end ? surface.childNodes.length : 0];
  return [text, end ? text.nodeValue!.length : 0];
}

function retargetLinks(root: ParentNode): void {
  for (const link of Array.from(root.querySelectorAll('a[href]'))) {
    link.setAttribute('target', '_blank');
    link.setAttribute('rel', 'noopener');
  }
}

export const DocumentEditor = forwardRef<DocumentEditorHandle>(function DocumentEditor(_props, ref) {
  const view = useWorkspace((s) => s.view);
  const activeId = useWorkspace((s) => s.activeId);
  // The active document's text replaced from disk: load it again.
  const textRevision = useWorkspace((s) => s.textRevision);

  const surfaceRef = useRef<HTMLDivElement>(null);
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const mapRef = useRef<BlockMap | null>(null);
  const failedRef = useRef(false);
  const loadedIdRef = useRef<string | null>(null);
  const crlfRef = useRef(false);
  const timerRef = useRef<number | null>(null);

  const [dialog, setDialog] = useState<{ kind: InsertKind; label: string } | null>(null);
  const savedRange = useRef<Range | null>(null);
  const savedRaw = useRef<[number, number] | null>(null);

  const imageRef = useRef<HTMLImageElement | null>(null);
  const [frame, setFrame] = useState<FrameBox | null>(null);

  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [findRequest, setFindRequest] = useState<{ text: string } | null>(null);
  const [count, setCount] = useState('');
  const findInput = useRef<HTMLInputElement>(null);
  const matches = useRef<number[]>([]);
  const current = useRef(-1);
  const searchedLength = useRef(0);
  const textMap = useRef<TextMap | null>(null);

  // The part of a large document still loading goes into the surface before
  // anything edits, searches or changes it.
  const loadRest = useCallback(() => mapRef.current?.finish(), []);

  const cancelTimer = useCallback(() => {
    if (timerRef.current !== null) window.clearTimeout(timerRef.current);
    timerRef.current = null;
    setPendingWriteBack(null);
  }, []);

  // Writes the Visual edits back into the active document: only when the
  // surface changed since it was loaded or last written, never while the
  // rendering failure is shown, never into another document.
  const syncVisual = useCallback(() => {
    cancelTimer();
    const map = mapRef.current;
    if (!surfaceRef.current || !map || failedRef.current) return;
    try {
      if (!map.hasChanges()) return;
      const state = store();
      if (state.activeId !== loadedIdRef.current) return;
      const text = map.writeBack();
      const doc = activeDoc(state);
      if (doc && text !== doc.text) state.updateActiveText(text, true);
    } catch {
      // The document keeps its text.
    }
  }, [cancelTimer]);

  const syncRaw = useCallback(() => {
    const area = areaRef.current;
    if (!area) return;
    // A text area hands back "\n" only; a CRLF document stays CRLF.
    const text = crlfRef.current ? area.value.replace(/\r?\n/g, '\r\n') : area.value;
    store().updateActiveText(text, true);
  }, []);

  const refreshActiveMarks = useCallback(() => {
    const state = store();
    const surface = surfaceRef.current;
    if (state.view !== 'visual' || !surface || !selectionInside(surface)) return;
    const marks = readMarks(surface);
    const was = state.activeMarks;
    if (
      marks.bold !== was.bold ||
      marks.italic !== was.italic ||
      marks.code !== was.code ||
      marks.block !== was.block
    ) {
      state.setActiveMarks(marks);
    }
  }, []);

  const hideFrame = useCallback(() => {
    imageRef.current = null;
    setFrame(null);
  }, []);

  const stageOf = useCallback((): HTMLElement | null => {
    const el = surfaceRef.current ?? areaRef.current;
    return (el?.closest('.stage') as HTMLElement | null) ?? null;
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

  // ── Find ──────────────────────────────────────────────────────────────

  const resetFind = useCallback(() => {
    matches.current = [];
    current.current = -1;
    textMap.current = null;
    clearHighlight();
  }, []);

  const showMatch = useCallback(() => {
    const index = current.current;
    if (index < 0) return;
    const start = matches.current[index];
    const end = start + searchedLength.current;
    setCount(`${index + 1}/${matches.current.length}`);
    if (store().view === 'raw') {
      const area = areaRef.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(start, end);
      const line = area.value.slice(0, start).split('\n').length;
      const height = parseFloat(getComputedStyle(area).lineHeight);
      area.scrollTop = Math.max(0, (line - 5) * (Number.isFinite(height) ? height : 22));
      findInput.current?.focus();
      return;
    }
    try {
      const surface = surfaceRef.current;
      if (!surface) return;
      textMap.current ??= buildTextMap(surface);
      const from = locate(textMap.current, start);
      const to = locate(textMap.current, end);
      if (!from || !to) return;
      const range = document.createRange();
      range.setStart(from[0], from[1]);
      range.setEnd(to[0], to[1]);
      const typing = document.activeElement === findInput.current;
      const selection = document.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
      // Selecting in the surface takes the focus; typing stays in the query.
      if (typing) findInput.current?.focus({ preventScroll: true });
      if (typeof CSS !== 'undefined' && 'highlights' in CSS && typeof Highlight !== 'undefined') {
        CSS.highlights.set('vlx-find', new Highlight(range.cloneRange()));
      }
      const rect = range.getBoundingClientRect();
      const stage = stageOf();
      if (stage && rect.height !== 0) {
        const stageRect = stage.getBoundingClientRect();
        stage.scrollTop += rect.top - stageRect.top - stageRect.height / 2;
      }
    } catch {
      // The count still shows.
    }
  }, [stageOf]);

  const search = useCallback(
    (text: string) => {
      matches.current = [];
      current.current = -1;
      clearHighlight();
      if (!text) {
        setCount('');
        return;
      }
      let haystack = '';
      if (store().view === 'raw') haystack = areaRef.current?.value ?? '';
      else if (surfaceRef.current) {
        loadRest();
        textMap.current = buildTextMap(surfaceRef.current);
        haystack = textMap.current.text;
      }
      searchedLength.current = text.length;
      matches.current = findAll(haystack, text);
      if (!matches.current.length) {
        setCount('0/0');
        return;
      }
      current.current = 0;
      showMatch();
    },
    [showMatch, loadRest],
  );

  const step = useCallback(
    (delta: 1 | -1) => {
      const total = matches.current.length;
      if (!total) return;
      current.current = (current.current + delta + total) % total;
      showMatch();
    },
    [showMatch],
  );

  const closeFind = useCallback(() => {
    setFindOpen(false);
    setCount('');
    resetFind();
    if (store().view === 'raw') areaRef.current?.focus();
    else surfaceRef.current?.focus();
  }, [resetFind]);

  const onQuery = useCallback(
    (text: string) => {
      setQuery(text);
      search(text);
    },
    [search],
  );

  // ── Loading a document ────────────────────────────────────────────────

  useLayoutEffect(() => {
    cancelTimer();
    setFindOpen(false);
    setCount('');
    resetFind();
    const state = store();
    if (view === 'raw') {
      const marks = state.activeMarks;
      if (marks.bold || marks.italic || marks.code || marks.block !== 'p') {
        state.setActiveMarks({ bold: false, italic: false, code: false, block: 'p' });
      }
    }
    hideFrame();
    const doc = activeDoc(state);
    if (!doc) return;
    loadedIdRef.current = doc.id;
    crlfRef.current = /\r\n/.test(doc.text);
    if (view === 'visual') {
      const surface = surfaceRef.current;
      if (!surface) return;
      mapRef.current?.stop();
      const map = new BlockMap(surface);
      mapRef.current = map;
      const fail = () => {
        map.stop();
        failedRef.current = true;
        surface.removeAttribute('aria-busy');
        surface.innerHTML = '<p style="color:#e0a08c">Could not render this markdown.</p>';
      };
      // A long document lays out and paints only the sheets of blocks near
      // the view (style sheet), so a key costs about the same in any length
      // of text.
      const markLong = (long: boolean) => surface.classList.toggle('long', long);
      failedRef.current = false;
      try {
        // A large document shows its first screen at once and fills in the
        // rest after the first paint.
        map.loadProgressively(doc.text, {
          prepare: retargetLinks,
          done: () => markLong(map.long),
          failed: fail,
        });
      } catch {
        fail();
      }
      if (map.pending) markLong(map.long);
      if (failedRef.current) markLong(false);
      else map.watch();
      if (doc.text === '') surface.focus();
    } else {
      mapRef.current?.stop();
      mapRef.current = null;
      if (areaRef.current) areaRef.current.value = doc.text;
    }
    textMap.current = null;
  }, [activeId, view, textRevision, cancelTimer, hideFrame, resetFind]);

  useEffect(() => {
    const keepNear = () => mapRef.current?.keepNear(document.getSelection()?.focusNode ?? null);
    document.addEventListener('selectionchange', refreshActiveMarks);
    document.addEventListener('selectionchange', keepNear);
    return () => {
      document.removeEventListener('selectionchange', refreshActiveMarks);
      document.removeEventListener('selectionchange', keepNear);
      cancelTimer();
      mapRef.current?.stop();
      clearHighlight();
    };
  }, [refreshActiveMarks, cancelTimer]);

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

  // ── Commands ──────────────────────────────────────────────────────────

  // The dialog is on screen, focused, when the command returns: a key pressed
  // right after it must not reach the document behind.
  const openDialog = useCallback(
    (kind: InsertKind, label: string) => flushSync(() => setDialog({ kind, label })),
    [],
  );

  const formatRaw = useCallback(
    (kind: FormatKind) => {
      const area = areaRef.current;
      if (!area) return;
      area.focus();
      if (kind === 'undo' || kind === 'redo') {
        exec(kind);
        return;
      }
      const { selectionStart: start, selectionEnd: end, value } = area;
      if (kind === 'link' || kind === 'img') {
        savedRaw.current = [start, end];
        openDialog(kind === 'link' ? 'link' : 'image', value.slice(start, end));
        return;
      }
      const edit = rawEdit(kind, value, start, end);
      if (!edit) return;
      replaceText(area, edit.start, edit.end, edit.text);
      if (edit.caret !== undefined) area.setSelectionRange(edit.start + edit.caret, edit.start + edit.caret);
      syncRaw();
    },
    [openDialog, syncRaw],
  );

  const format = useCallback(
    (kind: FormatKind) => {
      if (store().view === 'raw') {
        formatRaw(kind);
        return;
      }
      loadRest();
      const surface = surfaceRef.current;
      if (kind === 'link' || kind === 'img') {
        const selection = surface ? selectionInside(surface) : null;
        savedRange.current = selection ? selection.getRangeAt(0).cloneRange() : null;
        openDialog(kind === 'link' ? 'link' : 'image', selection ? selection.toString() : '');
        return;
      }
      if (!surface) return;
      surface.focus();
      setStyleWithCss(false);
      if (blockKinds.has(kind)) ensureBlock(surface);
      switch (kind) {
        case 'undo':
        case 'redo':
          exec(kind);
          break;
        case 'h1':
        case 'h2':
        case 'h3':
          exec('formatBlock', kind);
          break;
        case 'normal':
          exec('formatBlock', 'p');
          break;
        case 'bold':
        case 'italic':
          exec(kind);
          break;
        case 'code':
          inlineCode(surface);
          break;
        case 'list':
          listCommand(surface, 'bullet');
          break;
        case 'olist':
          listCommand(surface, 'number');
          break;
        case 'task':
          listCommand(surface, 'task');
          break;
        case 'quote':
          quoteCommand(surface);
          break;
        case 'hr':
          exec('insertHTML', '<hr>');
          break;
      }
      if (blockKinds.has(kind)) dropRestatedSpans(surface);
      syncVisual();
      refreshActiveMarks();
    },
    [formatRaw, openDialog, syncVisual, refreshActiveMarks, loadRest],
  );

  const applyColor = useCallback(
    (color: string) => {
      if (store().view === 'raw') {
        const area = areaRef.current;
        if (!area) return;
        area.focus();
        const { selectionStart: start, selectionEnd: end } = area;
        const selected = area.value.slice(start, end);
        if (!selected) {
          store().showToast('Select some text first');
          return;
        }
        replaceText(area, start, end, rawColour(selected, color));
        syncRaw();
        return;
      }
      loadRest();
      const surface = surfaceRef.current;
      if (!surface) return;
      surface.focus();
      applyColour(surface, color);
      syncVisual();
    },
    [syncRaw, syncVisual, loadRest],
  );

  const insertImages = useCallback(
    async (files: File[]) => {
      const images = await readImages(files);
      if (!images.length) return;
      if (store().view === 'raw') {
        const area = areaRef.current;
        if (!area) return;
        area.focus();
        const markdown = images.map((image) => `![${image.name}](${image.url})`).join('\n\n');
        replaceText(area, area.selectionStart, area.selectionEnd, markdown);
        syncRaw();
      } else {
        loadRest();
        const surface = surfaceRef.current;
        if (!surface) return;
        surface.focus();
        exec(
          'insertHTML',
          images
            .map((image) => `<img src="${escapeHtml(image.url)}" alt="${escapeHtml(image.name)}">`)
            .join(''),
        );
        syncVisual();
      }
      store().showToast(`Inserted ${images.length} image${plural(images.length)}`);
    },
    [syncRaw, syncVisual, loadRest],
  );

  const openFind = useCallback(() => {
    const area = areaRef.current;
    const selected = (
      store().view === 'raw' && area && document.activeElement === area
        ? area.value.slice(area.selectionStart, area.selectionEnd)
        : (document.getSelection()?.toString() ?? '')
    ).trim();
    // A long selection is rarely what one means to find; start empty instead.
    const initial = selected.length > 60 ? '' : selected;
    setFindOpen(true);
    setQuery(initial);
    textMap.current = null;
    setFindRequest({ text: initial });
  }, []);

  // The bar takes focus and searches once it is in the page: a request made
  // outside an input event (the host's menu, a script) renders later, and a
  // frame callback can run before that render, leaving the keys in the document.
  const handledFind = useRef<{ text: string } | null>(null);
  useLayoutEffect(() => {
    if (!findRequest || handledFind.current === findRequest) return;
    handledFind.current = findRequest;
    findInput.current?.focus();
    findInput.current?.select();
    search(findRequest.text);
  }, [findRequest, search]);

  useImperativeHandle(
    ref,
    () => ({ format, applyColor, openFind, insertImages: (files) => void insertImages(files) }),
    [format, applyColor, openFind, insertImages],
  );

  // ── Surface events ────────────────────────────────────────────────────

  const onInput = useCallback(() => {
    hideFrame();
    cancelTimer();
    timerRef.current = window.setTimeout(syncVisual, WRITE_BACK_DELAY);
    setPendingWriteBack(syncVisual);
  }, [hideFrame, cancelTimer, syncVisual]);

  // Ticking a box is an edit the mutation observer cannot see. The boxes are
  // not React's, so the listener is the surface's own.
  useEffect(() => {
    const surface = surfaceRef.current;
    if (!surface) return;
    const onChange = (event: Event) => {
      const target = event.target;
      if (target instanceof HTMLInputElement && target.type === 'checkbox') {
        mapRef.current?.touch(target);
        syncVisual();
      }
    };
    surface.addEventListener('change', onChange);
    // A command key, a paste, a drop or an input method may act on the whole
    // document (select all, go to the end), so the rest goes in first.
    // Typing (a letter, Backspace, Enter, a modifier on its own) acts
    // within what is shown and needs no more of the document: the rest keeps
    // loading in slices instead of going in at once in front of the key.
    const typing = (event: Event) => {
      if (event instanceof KeyboardEvent) {
        if (modifierKeys.has(event.key)) return true;
        if (event.ctrlKey || event.metaKey || event.altKey) return false;
        return event.key.length === 1 || event.key === 'Backspace' || event.key === 'Enter';
      }
      return event instanceof InputEvent && typingInputs.has(event.inputType);
    };
    // The sheets around the caret are laid out before the key acts: a caret
    // put into a skipped sheet by a script, or by a key before the next frame,
    // otherwise stayed at the start of what was typed.
    const beforeEdit = (event: Event) => {
      if (!typing(event)) loadRest();
      mapRef.current?.keepNear(document.getSelection()?.focusNode ?? null);
    };
    const early = ['keydown', 'beforeinput', 'compositionstart', 'paste', 'cut', 'drop'];
    for (const type of early) surface.addEventListener(type, beforeEdit, true);
    return () => {
      surface.removeEventListener('change', onChange);
      for (const type of early) surface.removeEventListener(type, beforeEdit, true);
    };
  }, [view, syncVisual, loadRest]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLDivElement>) => {
      const surface = surfaceRef.current;
      if (!surface) return;
      // The engine does not find the start or the end of a long document
      // through the sheets it skipped (it put the caret at the start of the
      // last sheet, and the next key was lost): the editor takes the caret
      // there itself, Shift extending the selection.
      const toEdge =
        ((event.ctrlKey || event.metaKey) && (event.key === 'Home' || event.key === 'End')) ||
        (event.metaKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown'));
      if (toEdge && !event.altKey && surface.classList.contains('long')) {
        const selection = document.getSelection();
        if (!selection) return;
        event.preventDefault();
        const end = event.key === 'End' || event.key === 'ArrowDown';
        const [node, offset] = documentEdge(surface, end);
        // Laid out first: one engine settles the caret as it is set, and in a
        // skipped sheet it settled at the sheet's start.
        mapRef.current?.keepNear(node);
        if (event.shiftKey && selection.rangeCount) selection.extend(node, offset);
        else selection.collapse(node, offset);
        const block = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
        block?.scrollIntoView({ block: end ? 'end' : 'start' });
        return;
      }
      if (event.key !== 'Enter' || event.shiftKey) return;
      if (leaveQuote(surface)) {
        event.preventDefault();
        syncVisual();
      }
    },
    [syncVisual],
  );

  const onClick = useCallback(
    (event: ReactMouseEvent<HTMLDivElement>) => {
      const target = event.target as HTMLElement;
      if (target instanceof HTMLImageElement) {
        imageRef.current = target;
        updateFrame();
      } else hideFrame();
    },
    [hideFrame, updateFrame],
  );

  const onPaste = useCallback(
    (event: ClipboardEvent<HTMLDivElement>) => {
      const data = event.clipboardData;
      if (!data) return;
      const files = Array.from(data.files ?? []).filter((file) => file.type.startsWith('image/'));
      if (files.length) {
        event.preventDefault();
        void insertImages(files);
        return;
      }
      const html = data.getData('text/html');
      if (!html || !html.trim()) return;
      event.preventDefault();
      const markdown = orEmpty(() => toMarkdown(html));
      if (!markdown.trim()) {
        exec('insertText', data.getData('text/plain'));
        return;
      }
      let rendered = orEmpty(() => renderMarkdown(markdown).trim());
      // A single pasted paragraph joins the paragraph at the caret.
      const single = /^<p>([\s\S]*)<\/p>$/i.exec(rendered);
      if (single) rendered = single[1];
      exec('insertHTML', rendered);
      const surface = surfaceRef.current;
      if (surface) {
        for (const link of Array.from(surface.querySelectorAll('a[href]'))) {
          link.setAttribute('target', '_blank');
          link.setAttribute('rel', 'noopener');
        }
      }
      syncVisual();
      refreshActiveMarks();
    },
    [insertImages, syncVisual, refreshActiveMarks],
  );

  const startResize = useCallback(
    (corner: (typeof handles)[number], event: ReactPointerEvent<HTMLSpanElement>) => {
      event.preventDefault();
      event.stopPropagation();
      const img = imageRef.current;
      const surface = surfaceRef.current;
      if (!img || !surface) return;
      // The drag keeps going when the pointer leaves the window.
      event.currentTarget.setPointerCapture?.(event.pointerId);
      const box = img.getBoundingClientRect();
      const east = corner === 'ne' || corner === 'se';
      const largest = (surface.clientWidth || 800) - 80;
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
        syncVisual();
        updateFrame();
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    },
    [syncVisual, updateFrame],
  );

  // ── Dialog ────────────────────────────────────────────────────────────

  const restoreRange = useCallback(() => {
    const range = savedRange.current;
    if (!range) return;
    const selection = document.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  }, []);

  const onSubmit = useCallback(
    (url: string, label: string) => {
      const kind = dialog?.kind ?? 'link';
      setDialog(null);
      if (store().view === 'raw') {
        const area = areaRef.current;
        if (!area) return;
        area.focus();
        const [start, end] = savedRaw.current ?? [area.value.length, area.value.length];
        const text =
          kind === 'link' ? `[${label || 'link text'}](${url})` : `![${label || 'alt text'}](${url})`;
        replaceText(area, start, end, text);
        syncRaw();
        return;
      }
      loadRest();
      const surface = surfaceRef.current;
      if (!surface) return;
      surface.focus();
      restoreRange();
      const range = savedRange.current;
      if (kind === 'link') {
        if (range && !range.collapsed) exec('createLink', url);
        else exec('insertHTML', `<a href="${escapeHtml(url)}">${escapeHtml(label || url)}</a>`);
      } else {
        exec('insertHTML', `<img src="${escapeHtml(url)}"${label ? ` alt="${escapeHtml(label)}"` : ''}>`);
      }
      syncVisual();
    },
    [dialog, restoreRange, syncRaw, syncVisual, loadRest],
  );

  const onCancel = useCallback(() => {
    setDialog(null);
    if (store().view === 'raw') {
      const area = areaRef.current;
      if (!area) return;
      area.focus();
      if (savedRaw.current) area.setSelectionRange(...savedRaw.current);
      return;
    }
    surfaceRef.current?.focus();
    restoreRange();
  }, [restoreRange]);

  const findBar = findOpen ? (
    <FindBar
      query={query}
      count={count}
      inputRef={findInput}
      onQuery={onQuery}
      onStep={step}
      onClose={closeFind}
    />
  ) : null;
  const insertDialog = dialog ? (
    <InsertDialog kind={dialog.kind} initialLabel={dialog.label} onSubmit={onSubmit} onCancel={onCancel} />
  ) : null;

  if (view === 'raw') {
    return (
      <>
        {findBar}
        <div className="content editorwrap">
          <textarea id="editor" className="editor" spellCheck={false} ref={areaRef} onInput={syncRaw} />
        </div>
        {insertDialog}
      </>
    );
  }
  return (
    <>
      {findBar}
      <div
        className="content reader"
        ref={surfaceRef}
        contentEditable
        suppressContentEditableWarning
        spellCheck={false}
        onInput={onInput}
        onBlur={syncVisual}
        onKeyDown={onKeyDown}
        onClick={onClick}
        onPaste={onPaste}
      />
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
      {insertDialog}
    </>
  );
});
