// The Visual lens: the rendered document, edited in place. Edits are written
// back into Markdown a moment after the last key, block by block
// (blocks/BlockMap.ts).
import { escapeHtml } from '../../workspace/helpers';
import type { ActiveMarks } from '../../workspace/store';
import { BlockMap } from '../blocks/BlockMap';
import { canType } from '../blocks/sheets';
import { settleClickedCaret } from '../caret-place';
import { buildTextMap, crossesBreak, locate, refreshTextMap, textNodeEdits, type TextMap } from '../find';
import type { ReadImage } from '../images';
import { renderMarkdown, showPictures, toMarkdown } from '../markdown/conversions';
import { sanitize } from '../markdown/render';
import { setPendingWriteBack } from '../pending';
import { formatCommands, type FormatKind, type InsertKind } from '../commands/formatCommands';
import {
  applyColour,
  ensureBlock,
  insertPictureBlock,
  leaveCodeAtEnd,
  leaveQuote,
  readMarks,
  runVisual,
  selectionInside,
  setStyleWithCss,
  tryExec as exec,
} from '../commands/visual';
import { dropRestatedSpans } from '../markdown/writeback';
import { TypedMarkdown } from '../typed-markdown';
import { ReplaceHistory, type CarriedSource } from './replaceHistory';
import { BlockRanges, replaceInSource } from './replaceSource';
import type { Findable, FindEdit, FindSearch, Lens, LensHost, LensPlace } from './types';

export interface VisualLensHost extends LensHost {
  // The marks at the caret changed (the toolbar lights its buttons from them).
  marks(marks: ActiveMarks): void;
  // An image was clicked (its resize frame shows), or the frame should go.
  image(image: HTMLImageElement | null): void;
  // Image files pasted into the surface.
  pasteImages(files: File[]): void;
}

const WRITE_BACK_DELAY = 160;
const REHEARSAL_DELAY = 400;
const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);
const typingInputs = new Set(['insertText', 'insertParagraph', 'insertLineBreak', 'deleteContentBackward']);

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

function retargetLinks(root: ParentNode): void {
  for (const link of Array.from(root.querySelectorAll('a[href]'))) {
    link.setAttribute('target', '_blank');
    link.setAttribute('rel', 'noopener');
  }
}

// A point of the surface as the count of text characters before it.
function textOffset(surface: HTMLElement, node: Node, offset: number): number {
  const range = document.createRange();
  range.setStart(surface, 0);
  try {
    range.setEnd(node, offset);
  } catch {
    return 0;
  }
  return range.toString().length;
}

// The point `offset` text characters into the surface, or its end when the
// text is shorter now.
function textPoint(surface: HTMLElement, offset: number): [Node, number] {
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  let left = offset;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.nodeValue?.length ?? 0;
    if (left <= length) return [node, left];
    left -= length;
  }
  return documentEdge(surface, true);
}

// The first or the last place for the caret in the surface: in its first or
// last text that is more than white space between blocks and that can be
// typed in (not the text of front matter or a diagram).
function documentEdge(surface: HTMLElement, end: boolean): [Node, number] {
  const typable = (node: Node) => !!node.nodeValue?.trim() && canType(node.parentElement);
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (typable(node) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  });
  let text: Node | null;
  if (end) {
    let last: Node = surface;
    while (last.lastChild) last = last.lastChild;
    walker.currentNode = last;
    text = last.nodeType === Node.TEXT_NODE && typable(last) ? last : walker.previousNode();
  } else text = walker.nextNode();
  if (!text) return [surface, end ? surface.childNodes.length : 0];
  return [text, end ? text.nodeValue!.length : 0];
}

// A command key, a paste, a drop or an input method may act on the whole
// document (select all, go to the end), so the rest of a document still
// loading goes in first. Typing (a letter, Backspace, Enter, a modifier on
// its own) acts within what is shown and needs no more of the document: the
// rest keeps loading in slices instead of going in at once in front of the key.
function isTyping(event: Event): boolean {
  if (event instanceof KeyboardEvent) {
    if (modifierKeys.has(event.key)) return true;
    if (event.ctrlKey || event.metaKey || event.altKey) return false;
    return event.key.length === 1 || event.key === 'Backspace' || event.key === 'Enter';
  }
  return event instanceof InputEvent && typingInputs.has(event.inputType);
}

export class VisualLens implements Lens {
  readonly kind = 'visual';
  private map: BlockMap;
  private failed = false;
  private timer: number | null = null;
  private rehearsal = 0;
  private savedRange: Range | null = null;
  private textMap: TextMap | null = null;
  // Any change to the text or the tree of the surface makes the text map
  // stale; without one, a search takes the map as the last one left it.
  private textChanges: MutationObserver;
  private lastText = '';
  private readonly listeners: [EventTarget, string, EventListener, boolean][] = [];
  // Markdown typed into the surface, and the list keys.
  private typed: TypedMarkdown;
  private replaces: ReplaceHistory;

  constructor(
    readonly container: HTMLElement,
    private host: VisualLensHost,
  ) {
    const surface = container;
    surface.contentEditable = 'true';
    surface.spellcheck = false;
    this.map = new BlockMap(surface);
    this.typed = new TypedMarkdown(surface);
    this.replaces = new ReplaceHistory(surface, (sources, side) => this.carrySources(sources, side));
    this.textChanges = new MutationObserver(() => (this.textMap = null));
    this.textChanges.observe(surface, { childList: true, characterData: true, subtree: true });
    for (const type of ['keydown', 'beforeinput'])
      this.listen(surface, type, (event) => this.replacementStep(() => this.replaces.handle(event)), true);
    this.listen(surface, 'input', () => this.onInput());
    this.listen(surface, 'input', (event) => {
      if (!(event instanceof InputEvent) || !this.typed.afterInput(event)) return;
      dropRestatedSpans(surface);
      this.sync();
    });
    this.listen(surface, 'beforeinput', (event) => this.onBeforeInput(event as InputEvent));
    this.listen(surface, 'focusout', () => this.sync());
    this.listen(surface, 'keydown', (event) => this.onKeyDown(event as KeyboardEvent));
    this.listen(surface, 'click', (event) => this.onClick(event));
    this.listen(surface, 'mouseup', (event) => {
      const mouse = event as MouseEvent;
      if (mouse.button === 0 && !(mouse.target instanceof HTMLInputElement))
        settleClickedCaret(surface, mouse.clientX, mouse.clientY);
    });
    this.listen(surface, 'paste', (event) => this.onPaste(event as ClipboardEvent));
    // Ticking a box is an edit the mutation observer cannot see.
    this.listen(surface, 'change', (event) => {
      const target = event.target;
      if (target instanceof HTMLInputElement && target.type === 'checkbox') {
        this.map.touch(target);
        this.sync();
      }
    });
    // The sheets around the caret are laid out before the key acts: a caret
    // put into a skipped sheet by a script, or by a key before the next frame,
    // otherwise stayed at the start of what was typed.
    const beforeEdit = (event: Event) => {
      if (!isTyping(event)) this.map.finish();
      this.map.sheets.keepNearSelection();
      const key = event instanceof KeyboardEvent ? event : null;
      if (key && (key.ctrlKey || key.metaKey) && !key.altKey && key.key.toLowerCase() === 'a')
        this.map.sheets.openAll();
    };
    for (const type of ['keydown', 'beforeinput', 'compositionstart', 'paste', 'cut'])
      this.listen(surface, type, beforeEdit, true);
    // Where the pointer goes down or drops is made editable before the engine
    // puts the caret there (a sheet that is not could not take it).
    const atPointer = (event: Event) => {
      if (event.type === 'drop') this.map.finish();
      const target = event.target as Node | null;
      const selection = document.getSelection();
      const extend = event instanceof MouseEvent && event.shiftKey;
      this.map.sheets.openAt(target, extend ? (selection?.anchorNode ?? null) : null);
    };
    for (const type of ['pointerdown', 'mousedown', 'touchstart', 'dragenter', 'dragover', 'drop'])
      this.listen(surface, type, atPointer, true);
    this.listen(document, 'selectionchange', () => {
      this.map.sheets.keepNearSelection();
      this.refreshMarks();
    });
  }

  private listen(target: EventTarget, type: string, listener: EventListener, capture = false): void {
    target.addEventListener(type, listener, capture);
    this.listeners.push([target, type, listener, capture]);
  }

  private get surface(): HTMLElement {
    return this.container;
  }

  load(text: string): void {
    this.cancelTimer();
    this.typed.groups.forget();
    this.lastText = text;
    this.replaces.forget();
    const surface = this.surface;
    const map = this.map;
    map.stop();
    const fail = () => {
      map.stop();
      this.failed = true;
      surface.removeAttribute('aria-busy');
      surface.innerHTML = '<p style="color:#e0a08c">Could not render this markdown.</p>';
    };
    // A long document lays out and paints only the sheets of blocks near the
    // view (style sheet), so a key costs about the same in any length of text.
    const markLong = (long: boolean) => surface.classList.toggle('long', long);
    this.failed = false;
    try {
      // A large document shows its first screen at once and fills in the
      // rest after the first paint.
      map.loadProgressively(text, {
        prepare: retargetLinks,
        done: () => {
          markLong(map.long);
          this.rehearseSoon();
        },
        failed: fail,
      });
    } catch {
      fail();
    }
    if (map.pending) markLong(map.long);
    if (this.failed) markLong(false);
    else map.watch();
    this.textMap = null;
    if (text === '') surface.focus();
  }

  // Once the document is in and the page is quiet, the write-back is run
  // through once (see BlockMap.rehearse), unless typing came first.
  private rehearseSoon(): void {
    window.clearTimeout(this.rehearsal);
    this.rehearsal = window.setTimeout(() => {
      if (this.timer !== null || this.failed) return;
      try {
        this.map.rehearse();
      } catch {
        // Only a rehearsal.
      }
    }, REHEARSAL_DELAY);
  }

  private cancelTimer(): void {
    if (this.timer !== null) window.clearTimeout(this.timer);
    this.timer = null;
    setPendingWriteBack(null);
  }

  // Writes the edits back: only when the surface changed since it was loaded
  // or last written, never while the rendering failure is shown.
  private sync = (): void => {
    this.cancelTimer();
    if (this.failed) return;
    try {
      if (!this.map.hasChanges()) return;
      const text = this.map.writeBack();
      if (text === this.lastText) return;
      this.lastText = text;
      this.host.changed(text);
    } catch {
      // The document keeps its text.
    }
  };

  private onInput(): void {
    this.host.image(null);
    this.cancelTimer();
    this.timer = window.setTimeout(this.sync, WRITE_BACK_DELAY);
    setPendingWriteBack(this.sync);
  }

  text(): string {
    this.sync();
    return this.lastText;
  }

  focus(): void {
    this.surface.focus({ preventScroll: true });
  }

  selectedText(): string {
    return selectionInside(this.surface)?.toString() ?? '';
  }

  // The caret goes into the joined text of the rendering.
  select(start: number, end: number): void {
    this.find.show(start, end);
  }

  // The caret as offsets into the surface's text; the stage scrolls this
  // lens, so its own scroll is none.
  place(): LensPlace {
    const selection = document.getSelection();
    const surface = this.surface;
    const focused = !!selection?.anchorNode && surface.contains(selection.anchorNode);
    if (!selection || !focused) return { anchor: 0, head: 0, scrollTop: 0, focused: false };
    return {
      anchor: textOffset(surface, selection.anchorNode!, selection.anchorOffset),
      head: textOffset(surface, selection.focusNode!, selection.focusOffset),
      scrollTop: 0,
      focused,
    };
  }

  restorePlace(place: LensPlace): void {
    if (!place.focused) return;
    const anchor = textPoint(this.surface, place.anchor);
    const head = textPoint(this.surface, place.head);
    this.surface.focus({ preventScroll: true });
    document.getSelection()?.setBaseAndExtent(anchor[0], anchor[1], head[0], head[1]);
  }

  replaceSelection(text: string): void {
    this.map.finish();
    this.surface.focus();
    exec('insertText', text);
    this.sync();
  }

  // The marks only change while the caret is in the surface; the toolbar
  // shows none elsewhere.
  refreshMarks(): void {
    if (!selectionInside(this.surface)) return;
    this.host.marks(readMarks(this.surface));
  }

  format(kind: FormatKind): void {
    this.map.finish();
    const surface = this.surface;
    const way = formatCommands[kind].visual;
    if ('ask' in way) {
      this.saveSelection();
      const selection = selectionInside(surface);
      this.host.askInsert(way.ask, selection ? selection.toString() : '');
      return;
    }
    surface.focus();
    if ('history' in way) {
      const undo = way.history === 'undo';
      if (this.replacementStep(() => (undo ? this.replaces.undo() : this.replaces.redo()))) return;
      setStyleWithCss(false);
      const groups = this.typed.groups;
      if (!(undo ? groups.undo() : groups.redo())) exec(way.history);
    } else {
      setStyleWithCss(false);
      const block = 'block' in way && way.block === true;
      if (block) ensureBlock(surface);
      this.typed.groups.forget();
      runVisual(way, surface);
      if (block) dropRestatedSpans(surface);
    }
    this.sync();
    this.refreshMarks();
  }

  applyColor(color: string): void {
    this.map.finish();
    this.surface.focus();
    applyColour(this.surface, color);
    this.sync();
  }

  insertImages(images: ReadImage[]): void {
    this.map.finish();
    this.surface.focus();
    insertPictureBlock(
      this.surface,
      images.map((image) => `<img src="${escapeHtml(image.url)}" alt="${escapeHtml(image.name)}">`).join(''),
    );
    this.sync();
  }

  saveSelection(): void {
    const selection = selectionInside(this.surface);
    this.savedRange = selection ? selection.getRangeAt(0).cloneRange() : null;
  }

  restoreSelection(): void {
    this.surface.focus();
    const range = this.savedRange;
    if (!range) return;
    const selection = document.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  }

  insertLink(kind: InsertKind, url: string, label: string): void {
    this.map.finish();
    this.restoreSelection();
    const range = this.savedRange;
    if (kind === 'link') {
      if (range && !range.collapsed) exec('createLink', url);
      else exec('insertHTML', `<a href="${escapeHtml(url)}">${escapeHtml(label || url)}</a>`);
    } else {
      // Through the sanitiser, as a rendered picture: an address beside the
      // document is shown from the folder, not asked of the page's server.
      insertPictureBlock(
        this.surface,
        sanitize(`<img src="${escapeHtml(url)}"${label ? ` alt="${escapeHtml(label)}"` : ''}>`),
      );
      void showPictures(this.surface);
    }
    this.sync();
  }

  // The image's size as dragged is an edit.
  imageResized(): void {
    this.sync();
  }

  // The replacement just made in the surface (`map` is the text before it),
  // made in the source of each block it touched where that is sound; those
  // blocks then need no conversion when written back.
  private replaceInSources(map: TextMap, edits: readonly FindEdit[], search: FindSearch): CarriedSource[] {
    const carried: CarriedSource[] = [];
    const blocks = new BlockRanges(map);
    const touched = new Set<Node>();
    for (const edit of edits) {
      const node = locate(map, edit.start)?.[0];
      if (node) touched.add(node);
    }
    const matches = search.matches;
    this.map.carrySources(touched, (source, shown) => {
      const range = blocks.of(shown);
      if (!range) return null;
      const [from, to] = range;
      const inside = <T extends { start: number; end: number }>(list: readonly T[]) => {
        let low = 0;
        let high = list.length;
        while (low < high) {
          const mid = (low + high) >> 1;
          if (list[mid].start < from) low = mid + 1;
          else high = mid;
        }
        const found: T[] = [];
        for (let i = low; i < list.length && list[i].start < to; i++) found.push(list[i]);
        return found;
      };
      // Every occurrence in the block is placed in the source; those left
      // (in text that cannot be edited) stay as they are there too.
      const found = inside(matches);
      const made = inside(edits);
      const texts: (string | null)[] = [];
      let next = 0;
      for (const match of found) {
        const edit = made[next];
        const same = edit !== undefined && edit.start === match.start && edit.end === match.end;
        texts.push(same ? edit.text : null);
        if (same) next++;
      }
      if (next !== made.length) return null;
      const after = replaceInSource(
        source,
        map.text.slice(from, to),
        found.map((m) => ({ ...m, start: m.start - from, end: m.end - from })),
        texts,
        search,
      );
      if (after !== null) carried.push({ node: shown[0], before: source, after });
      return after;
    });
    return carried;
  }

  // An undo or redo of a replacement made in the sources: each block goes
  // back to its source on that side, where it still holds the other.
  private carrySources(sources: CarriedSource[], side: 'before' | 'after'): void {
    const byNode = new Map(sources.map((each) => [each.node, each]));
    this.map.carrySources(
      sources.map((each) => each.node),
      (source, shown) => {
        const carried = byNode.get(shown[0]);
        if (!carried) return null;
        return source === (side === 'before' ? carried.after : carried.before) ? carried[side] : null;
      },
    );
  }

  // An undo or redo of a replacement (`step`, true when taken) changes only
  // the data of text nodes: a text map current before it is read again
  // instead of walking the surface.
  private replacementStep(step: () => boolean): boolean {
    const current = this.textChanges.takeRecords().length === 0 ? this.textMap : null;
    if (!step()) {
      if (!current) this.textMap = null;
      return false;
    }
    this.textMap = current && refreshTextMap(current);
    this.textChanges.takeRecords();
    this.onInput();
    return true;
  }

  private currentTextMap(): TextMap {
    if (this.textChanges.takeRecords().length) this.textMap = null;
    return (this.textMap ??= buildTextMap(this.surface));
  }

  readonly find: Findable = {
    text: () => {
      this.map.finish();
      return this.currentTextMap().text;
    },
    show: (start, end, keepFocus) => {
      try {
        const map = this.currentTextMap();
        const from = locate(map, start);
        const to = locate(map, end);
        if (!from || !to) return;
        const range = document.createRange();
        range.setStart(from[0], from[1]);
        range.setEnd(to[0], to[1]);
        const selection = document.getSelection();
        selection?.removeAllRanges();
        selection?.addRange(range);
        // Selecting in the surface takes the focus; typing stays in the query.
        if (keepFocus && document.activeElement !== keepFocus) keepFocus.focus({ preventScroll: true });
        if (typeof CSS !== 'undefined' && 'highlights' in CSS && typeof Highlight !== 'undefined') {
          CSS.highlights.set('vlx-find', new Highlight(range.cloneRange()));
        }
        const rect = range.getBoundingClientRect();
        const stage = this.surface.closest<HTMLElement>('.stage');
        if (stage && rect.height !== 0) {
          const stageRect = stage.getBoundingClientRect();
          stage.scrollTop += rect.top - stageRect.top - stageRect.height / 2;
        }
      } catch {
        // The count still shows.
      }
    },
    clear: clearHighlight,
    breaks: () => this.textMap?.breaks ?? [],
    replace: (edits, search) => {
      this.map.finish();
      const map = this.currentTextMap();
      // Only text that the user could type into, inside one block.
      const editable = (at: number) => canType(locate(map, at)?.[0].parentElement ?? null);
      const wanted = edits.filter(
        (edit) =>
          !crossesBreak(map.breaks, edit.start, edit.end) && editable(edit.start) && editable(edit.end),
      );
      const changes = textNodeEdits(map, wanted);
      if (!changes.length) return 0;
      clearHighlight();
      // Edits not yet written back go first: a block's source then holds
      // everything but this replacement.
      this.sync();
      this.replaces.apply(changes, () => (search ? this.replaceInSources(map, wanted, search) : []));
      this.onInput();
      this.textMap = refreshTextMap(map);
      this.textChanges.takeRecords();
      return wanted.length;
    },
    settle: (start, end) => {
      this.surface.focus({ preventScroll: true });
      try {
        const map = this.currentTextMap();
        const from = locate(map, start);
        const to = locate(map, end);
        if (!from || !to) return;
        document.getSelection()?.setBaseAndExtent(from[0], from[1], to[0], to[1]);
      } catch {
        // The focus is back; the selection is where the engine put it.
      }
    },
  };

  private onKeyDown(event: KeyboardEvent): void {
    const surface = this.surface;
    // The engine does not find the start or the end of a long document
    // through the sheets it skipped (it put the caret at the start of the
    // last sheet, and the next key was lost), nor past front matter or a
    // diagram at the document's edge (the caret did not move): the lens
    // takes the caret there itself, Shift extending the selection.
    const toEdge =
      ((event.ctrlKey || event.metaKey) && (event.key === 'Home' || event.key === 'End')) ||
      (event.metaKey && (event.key === 'ArrowUp' || event.key === 'ArrowDown'));
    const end = event.key === 'End' || event.key === 'ArrowDown';
    const edgeBlock = end ? surface.lastElementChild : surface.firstElementChild;
    const widgetAtEdge = edgeBlock instanceof HTMLElement && !edgeBlock.isContentEditable;
    if (toEdge && !event.altKey && (surface.classList.contains('long') || widgetAtEdge)) {
      const selection = document.getSelection();
      if (!selection) return;
      event.preventDefault();
      this.map.sheets.keepNearEdge(end);
      const [node, offset] = documentEdge(surface, end);
      // Laid out first: one engine settles the caret as it is set, and in a
      // skipped sheet it settled at the sheet's start.
      this.map.sheets.keepNear(node, event.shiftKey ? selection.anchorNode : null);
      if (event.shiftKey && selection.rangeCount) selection.extend(node, offset);
      else selection.collapse(node, offset);
      const block = node.nodeType === Node.ELEMENT_NODE ? (node as Element) : node.parentElement;
      block?.scrollIntoView({ block: end ? 'end' : 'start' });
      return;
    }
    if (this.listKeys(event)) return;
    const plain = !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey;
    const arrow = event.key === 'ArrowDown' || event.key === 'ArrowRight';
    if (plain && arrow && leaveCodeAtEnd(surface, event.key === 'ArrowDown')) {
      event.preventDefault();
      this.sync();
      return;
    }
    if (event.key !== 'Enter' || event.shiftKey) return;
    if (leaveQuote(surface)) {
      event.preventDefault();
      this.sync();
    }
  }

  // Tab and Shift+Tab in a list item, and an undo or redo right after an
  // input rule or a list key (one step for what took several).
  private listKeys(event: KeyboardEvent): boolean {
    if (event.isComposing || event.altKey) return false;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    let handled = false;
    // WebKit names Shift+Tab from a synthetic key "Unidentified".
    const tab = event.key === 'Tab' || event.code === 'Tab' || event.keyCode === 9;
    if (tab && !mod) handled = this.typed.tab(event.shiftKey);
    else if (mod && key === 'z')
      handled = event.shiftKey ? this.typed.groups.redo() : this.typed.groups.undo();
    else if (mod && key === 'y' && !event.shiftKey) handled = this.typed.groups.redo();
    if (!handled) return false;
    event.preventDefault();
    this.sync();
    return true;
  }

  // Enter and Backspace arrive here from keys and from on-screen keyboards
  // alike.
  private onBeforeInput(event: InputEvent): void {
    const typed = this.typed;
    // The commands of a rule or an undo of one (one engine announces them).
    if (!event.cancelable || typed.groups.busy) return;
    let handled = false;
    if (event.inputType === 'insertParagraph') handled = typed.beforeEnter() || this.newCodeLine();
    else if (event.inputType === 'deleteContentBackward') handled = typed.beforeBackspace();
    else if (event.inputType === 'historyUndo') handled = typed.groups.undo();
    else if (event.inputType === 'historyRedo') handled = typed.groups.redo();
    if (!handled) return;
    event.preventDefault();
    this.sync();
  }

  // Enter in a code block is a new line of the code. One engine splits the
  // block in two instead, and the file then held two fences.
  private newCodeLine(): boolean {
    const selection = document.getSelection();
    const at = selection?.rangeCount ? selection.getRangeAt(0).startContainer : null;
    const element = at && (at.nodeType === Node.ELEMENT_NODE ? (at as Element) : at.parentElement);
    const pre = element?.closest('pre');
    if (!pre || !this.surface.contains(pre)) return false;
    return exec('insertLineBreak');
  }

  private onClick(event: Event): void {
    const target = event.target;
    this.host.image(target instanceof HTMLImageElement ? target : null);
  }

  private onPaste(event: ClipboardEvent): void {
    const data = event.clipboardData;
    if (!data) return;
    const files = Array.from(data.files ?? []).filter((file) => file.type.startsWith('image/'));
    if (files.length) {
      event.preventDefault();
      this.host.pasteImages(files);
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
    void showPictures(this.surface);
    retargetLinks(this.surface);
    this.sync();
    this.refreshMarks();
  }

  destroy(): void {
    this.sync();
    this.cancelTimer();
    window.clearTimeout(this.rehearsal);
    this.map.stop();
    this.replaces.destroy();
    this.textChanges.disconnect();
    clearHighlight();
    for (const [target, type, listener, capture] of this.listeners)
      target.removeEventListener(type, listener, capture);
    this.listeners.length = 0;
    const surface = this.surface;
    surface.removeAttribute('contenteditable');
    surface.classList.remove('long');
    surface.replaceChildren();
  }
}
