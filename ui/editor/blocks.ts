// The Visual lens writes back only the top-level blocks the user touched.
//
// On load, the source is cut into chunks along marked's top-level tokens,
// each chunk holding its exact source text (line endings included) and the
// top-level surface nodes it rendered to. A mutation observer marks the
// chunks whose nodes change. A write-back keeps the text of every untouched
// chunk byte for byte and converts only runs of changed or new nodes with
// toMarkdown, so front matter, reference definitions, HTML blocks, comments
// and list styles outside the edit survive, and the cost follows the edit.
import { marked, type Token, type TokensList } from 'marked';
import { carryEdit } from './chunks/carry';
import {
  groupLength,
  groupTokens,
  normalisedLength,
  originalSlice,
  originalSlices,
  readGroup,
  separate,
  shownBlocks,
  trailingSpace,
  type Group,
} from './chunks/source';
import { lexMarkdown, lexPiece, sanitize, sanitizeToFragment } from './render';
import { cleanNodes, toMarkdown } from './writeback';

interface Chunk {
  // Exact source text, including the blank lines that follow it.
  raw: string;
  // Meaningful top-level nodes this chunk shows as, in order; none for
  // definitions, comments and other text that renders to nothing.
  nodes: Node[];
  // What its source converts to, once known (after an edit was carried
  // into the source, that is the edited block's conversion).
  converted?: string;
}

function isMeaningful(node: Node): boolean {
  if (node.nodeType === Node.ELEMENT_NODE) return true;
  return node.nodeType === Node.TEXT_NODE && (node.nodeValue ?? '').trim() !== '';
}

function meaningfulChildren(parent: Node): Node[] {
  return Array.from(parent.childNodes).filter(isMeaningful);
}

// Carrying reads a block's source again at each write-back; a block larger
// than this (a huge table or code block) is written as converted instead,
// so that typing in it stays quick.
const CARRY_LIMIT = 64_000;

// How many characters of a block's source an edit may rewrite beyond its
// own before another way of carrying it is tried.
const NEAR = 200;

// Blocks as the markup they show, without what the page adds to it or takes
// from it (link targets, what may be edited, ids the page already uses).
const pageAttributes = ['target', 'rel', 'contenteditable', 'id'];
function markupOf(nodes: Node[]): string {
  const box = document.createElement('template');
  box.innerHTML = cleanNodes(nodes);
  for (const element of Array.from(box.content.querySelectorAll(pageAttributes.map((a) => `[${a}]`).join())))
    for (const name of pageAttributes) element.removeAttribute(name);
  return box.innerHTML;
}

// A large document shows its first part at once and takes the rest in short
// slices of time after the first paint: styling, laying out and painting a
// megabyte of nodes in one go kept the first screen (and every key) waiting.
const PROGRESSIVE_FROM = 64_000;
const FIRST_PART = 16_000;
const PART = 4_000;
// Every frame in between styles the new blocks and checks every block of the
// surface against the view, so few long-ish slices (each still well under a
// long task) load a megabyte far sooner than many short ones.
const SLICE_MS = 35;
// Before the first part has been painted the rest waits for a frame; a page
// that draws no frames (hidden) still gets it after this long.
const FIRST_PAINT_WAIT_MS = 100;

// A long document's top-level blocks sit in sheets of about SHEET_BLOCKS
// each, and the style sheet keeps the sheets away from the view from being
// laid out and painted. The engine checks every box under that rule against
// the view in every frame: with thousands of blocks under it, that check was
// most of what a key cost; with a hundred sheets it is small. The map sees
// through the sheets: a block in a sheet is a top-level block like any other.
export const LONG_DOCUMENT_BLOCKS = 400;
const SHEET_BLOCKS = 50;

// In WebKit an edit costs as much as the editable content after the caret
// that the style sheet keeps from being laid out: in a 100 KB document a key
// took 150–450 ms in the first sheet and 5 ms in the last, where nothing
// editable follows. There the sheets away from the caret are not editable
// (the engine stops at them), and the ones the caret, a selection or a
// pointer reaches are made editable before the engine acts on them. Engines
// built on Blink report themselves as WebKit too, hence the second test.
const islandSheets =
  typeof navigator !== 'undefined' &&
  /AppleWebKit\//.test(navigator.userAgent) &&
  !/(Chrome|Chromium|Edg)\//.test(navigator.userAgent);

// Whether text in `element` is the user's to type in: inside the editable
// surface and not inside a widget (front matter, a formula, a diagram). A
// sheet kept from being editable for now still counts.
export function canType(element: Element | null): boolean {
  for (let each = element; each; each = each.parentElement) {
    const flag = each.getAttribute('contenteditable');
    if (flag === null) continue;
    if (flag !== 'false') return true;
    if (!each.classList.contains('sheet')) return false;
  }
  return false;
}

// Blocks with a top margin of their own (style sheet): a sheet does not start
// with one, since margins do not collapse across the edge of a sheet.
const marginAbove = new Set(['H2', 'H3', 'H4', 'H5', 'H6', 'HR']);

export interface ProgressiveLoad {
  // Adjusts each part before it goes into the surface (link targets).
  prepare?: (content: ParentNode) => void;
  // The whole document is in the surface.
  done?: () => void;
  // A later part could not be rendered; the surface holds what came before.
  failed?: (error: unknown) => void;
}

interface Loading {
  text: string;
  tokens: Token[];
  // The next token to render, and where its source starts in `text`.
  next: number;
  at: number;
  crlf: boolean;
  options: ProgressiveLoad;
  // Whether the surface was edited before the rest came in.
  edited: boolean;
  timer: number | null;
  frame: number | null;
}

export class BlockMap {
  private chunks: Chunk[] = [];
  private owner = new WeakMap<Node, Chunk>();
  private dirty = new Set<Chunk>();
  private observer: MutationObserver;
  private eol = '\n';
  private changed = false;
  private loading: Loading | null = null;
  private watching = false;
  // The text the chunks add up to, kept from the last write-back (null: to
  // be joined again), and whether top-level nodes came or went since the map
  // was last in step with the surface.
  private text: string | null = null;
  // The pieces around the block the last quick write-back replaced, and the
  // text it made of them: typing on in the same block reuses them, since
  // cutting the new text again would copy all of it (an engine keeps a
  // joined string as its parts until something reads into it).
  private spliced: { text: string; chunk: Chunk; at: number; before: string; rest: string } | null = null;
  private reshaped = true;
  // Whether the blocks go into sheets, and the sheets this map made (a copy
  // of one pasted or dropped elsewhere is an ordinary element).
  private grouped = false;
  private sheets = new WeakSet<Node>();
  private near: Element[] = [];
  // Whether sheets away from the caret are kept from being editable, and
  // the ones that are not.
  readonly islands: boolean;
  private editable = new Set<Element>();
  // The document's link definitions: a block read again on its own resolves
  // its reference links as it did inside the document.
  private links: TokensList['links'] = Object.create(null) as TokensList['links'];

  constructor(
    private surface: HTMLElement,
    options: { islands?: boolean } = {},
  ) {
    this.islands = options.islands ?? islandSheets;
    this.observer = new MutationObserver((records) => this.absorb(records));
  }

  // Fills the surface with the rendering of `text` (what renderMarkdown
  // gives) and maps its top-level nodes to the source.
  load(text: string): void {
    this.cancelLoading();
    this.loadTokens(text, lexMarkdown(text));
  }

  private loadTokens(text: string, tokens: Token[]): void {
    this.links = (tokens as TokensList).links ?? this.links;
    this.watching = false;
    this.observer.disconnect();
    this.eol = /\r\n/.test(text) ? '\r\n' : '\n';
    this.grouped = shownBlocks(tokens) > LONG_DOCUMENT_BLOCKS;
    const groups = groupTokens(tokens);
    const boxes = this.renderEachAlone(groups);
    if (!boxes || !this.mapBoxes(text, groups, boxes)) {
      this.place(sanitizeToFragment(groups.map((g) => g.html).join('')), true);
      this.map(text, groups, boxes?.map(meaningfulChildren) ?? null);
    }
    this.dirty.clear();
    this.changed = false;
    this.text = null;
    this.reshaped = false;
  }

  // The same surface and map as load() in the end, but a large document
  // shows its first part now and the rest follows in slices of time. Each
  // part is rendered like load() renders the whole (balanced groups, one pass
  // of the sanitiser), so the parts side by side are the whole rendering;
  // references resolve because the whole text is lexed first. While the rest
  // is pending the surface carries aria-busy, and finish() must run before
  // anything but typing within what is shown edits, searches or writes back
  // (a write-back of such typing splices the rest's source in as it stands).
  loadProgressively(text: string, options: ProgressiveLoad = {}): void {
    this.cancelLoading();
    const tokens = lexMarkdown(text);
    this.links = tokens.links;
    const covered = tokens.reduce((n, t) => n + t.raw.length, 0) === normalisedLength(text);
    if (text.length < PROGRESSIVE_FROM || !covered) {
      this.loadTokens(text, tokens);
      options.prepare?.(this.surface);
      options.done?.();
      return;
    }
    this.watching = false;
    this.observer.disconnect();
    this.eol = /\r\n/.test(text) ? '\r\n' : '\n';
    this.grouped = shownBlocks(tokens) > LONG_DOCUMENT_BLOCKS;
    this.chunks = [];
    this.owner = new WeakMap();
    this.dirty.clear();
    this.changed = false;
    this.text = null;
    this.reshaped = false;
    this.surface.replaceChildren();
    const loading: Loading = {
      text,
      tokens,
      next: 0,
      at: 0,
      crlf: text.includes('\r'),
      options,
      edited: false,
      timer: null,
      frame: null,
    };
    this.loading = loading;
    if (!this.appendPart(FIRST_PART)) {
      this.loadWhole();
      return;
    }
    if (loading.next >= tokens.length) {
      this.completeLoading();
      return;
    }
    this.surface.setAttribute('aria-busy', 'true');
    const start = () => {
      if (this.loading !== loading) return;
      if (loading.frame !== null) cancelAnimationFrame(loading.frame);
      if (loading.timer !== null) window.clearTimeout(loading.timer);
      loading.frame = null;
      loading.timer = window.setTimeout(() => this.step(), 0);
    };
    loading.frame = requestAnimationFrame(start);
    loading.timer = window.setTimeout(start, FIRST_PAINT_WAIT_MS);
  }

  // Whether part of the document is still to come into the surface.
  get pending(): boolean {
    return this.loading !== null;
  }

  // Whether the document loaded is a long one, its blocks in sheets.
  get long(): boolean {
    return this.grouped;
  }

  // Puts the rest of a document still loading into the surface at once:
  // before an edit, a command, a search or a write-back, which must all see
  // (and keep) the whole document.
  finish(): void {
    const loading = this.loading;
    if (!loading) return;
    this.clearTimers(loading);
    try {
      this.appendRest();
    } catch (error) {
      this.cancelLoading();
      loading.options.failed?.(error);
    }
  }

  private step(): void {
    const loading = this.loading;
    if (!loading) return;
    loading.timer = null;
    const start = performance.now();
    try {
      while (this.loading === loading && loading.next < loading.tokens.length) {
        if (performance.now() - start >= SLICE_MS) {
          loading.timer = window.setTimeout(() => this.step(), 0);
          return;
        }
        if (!this.appendPart(PART)) this.appendRest();
      }
      if (this.loading === loading) this.completeLoading();
    } catch (error) {
      this.cancelLoading();
      loading.options.failed?.(error);
    }
  }

  // Renders the groups from the next token until about `size` characters of
  // source and appends them with their chunks. False, with nothing changed,
  // when they do not render apart from what follows them.
  private appendPart(size: number): boolean {
    const loading = this.loading!;
    const groups: Group[] = [];
    let next = loading.next;
    let length = 0;
    while (next < loading.tokens.length && length < size) {
      const [group, after] = readGroup(loading.tokens, next);
      groups.push(group);
      length += groupLength(group);
      next = after;
    }
    const boxes = this.renderEachAlone(groups, next < loading.tokens.length);
    if (!boxes) return false;
    const content = this.surface.ownerDocument.createDocumentFragment();
    const chunks: Chunk[] = [];
    boxes.forEach((box, i) => {
      const [raw, at] = originalSlice(loading.text, loading.at, groupLength(groups[i]), loading.crlf);
      loading.at = at;
      const chunk: Chunk = { raw, nodes: meaningfulChildren(box) };
      for (const node of chunk.nodes) this.owner.set(node, chunk);
      chunks.push(chunk);
      content.append(...Array.from(box.childNodes));
    });
    loading.next = next;
    loading.options.prepare?.(content);
    this.insert(() => {
      this.chunks.push(...chunks);
      this.text = null;
      this.place(content);
    });
    return true;
  }

  // The rest of the document in one part. Where it does not render apart
  // from what is already shown, the whole document is loaded again, unless
  // something was edited already: then the rest goes in as one chunk.
  private appendRest(): void {
    const loading = this.loading!;
    if (loading.next < loading.tokens.length && !this.appendPart(Infinity)) {
      this.absorb(this.observer.takeRecords());
      if (!this.changed && !loading.edited) {
        this.loadWhole();
        return;
      }
      const groups = groupTokens(loading.tokens.slice(loading.next));
      const content = sanitizeToFragment(groups.map((g) => g.html).join(''));
      const chunk: Chunk = { raw: loading.text.slice(loading.at), nodes: meaningfulChildren(content) };
      for (const node of chunk.nodes) this.owner.set(node, chunk);
      loading.options.prepare?.(content);
      this.insert(() => {
        this.chunks.push(chunk);
        this.text = null;
        this.place(content);
      });
      loading.next = loading.tokens.length;
    }
    this.completeLoading();
  }

  private loadWhole(): void {
    const loading = this.loading!;
    const watching = this.watching;
    this.insert(() => this.loadTokens(loading.text, loading.tokens));
    loading.options.prepare?.(this.surface);
    if (watching) this.watch();
    this.completeLoading();
  }

  // Changes the surface as loading, not as an edit: what the observer saw
  // before is taken in first, what the change itself causes is dropped.
  private insert(change: () => void): void {
    const watching = this.observer.takeRecords();
    this.absorb(watching);
    change();
    this.observer.takeRecords();
  }

  private completeLoading(): void {
    const loading = this.loading;
    if (!loading) return;
    this.clearTimers(loading);
    this.loading = null;
    // The caller's own adjustments (a class) are no edits either.
    this.insert(() => {
      this.surface.removeAttribute('aria-busy');
      loading.options.done?.();
    });
  }

  private clearTimers(loading: Loading): void {
    if (loading.timer !== null) window.clearTimeout(loading.timer);
    if (loading.frame !== null) cancelAnimationFrame(loading.frame);
    loading.timer = null;
    loading.frame = null;
  }

  private cancelLoading(): void {
    const loading = this.loading;
    if (!loading) return;
    this.clearTimers(loading);
    this.loading = null;
    this.surface.removeAttribute('aria-busy');
  }

  // The common case in one pass of the sanitiser: every group rendered in a
  // box of its own, each box holding balanced HTML that cannot reach into its
  // neighbours, so their contents side by side are the rendering of the
  // whole. The surface takes those nodes, and each chunk its own box's.
  private mapBoxes(text: string, groups: Group[], boxes: HTMLElement[]): boolean {
    const lengths = groups.map((g) => g.tokens.reduce((n, t) => n + t.raw.length, 0));
    const total = lengths.reduce((a, b) => a + b, 0);
    if (total !== text.replace(/\r\n|\r/g, '\n').length) return false;
    const raws = originalSlices(text, lengths);
    const content = this.surface.ownerDocument.createDocumentFragment();
    this.chunks = [];
    this.owner = new WeakMap();
    boxes.forEach((box, i) => {
      const chunk: Chunk = { raw: raws[i], nodes: meaningfulChildren(box) };
      for (const node of chunk.nodes) this.owner.set(node, chunk);
      this.chunks.push(chunk);
      content.append(...Array.from(box.childNodes));
    });
    this.place(content, true);
    return true;
  }

  // Appends nodes to the surface (or replaces what it holds), in sheets when
  // the document is long: the last sheet fills up, then new ones follow.
  private place(content: DocumentFragment, replace = false): void {
    if (replace) this.surface.replaceChildren();
    if (!this.grouped) {
      this.surface.append(content);
      return;
    }
    const last = this.surface.lastChild;
    let sheet = last && this.sheets.has(last) ? (last as HTMLElement) : null;
    let count = sheet?.childElementCount ?? 0;
    const made = this.surface.ownerDocument.createDocumentFragment();
    for (const node of Array.from(content.childNodes)) {
      const element = node.nodeType === Node.ELEMENT_NODE;
      if (!sheet || (element && count >= SHEET_BLOCKS && !marginAbove.has((node as Element).tagName))) {
        sheet = this.surface.ownerDocument.createElement('div');
        sheet.className = 'sheet';
        if (this.islands) sheet.contentEditable = 'false';
        this.sheets.add(sheet);
        made.append(sheet);
        count = 0;
      }
      sheet.append(node);
      if (element) count++;
    }
    this.surface.append(made);
  }

  // The caret's sheet and the ones on either side of it are laid out even
  // away from the view, so that a key moving the caret out of its sheet finds
  // the next one laid out: the engine put a caret that moved into a sheet it
  // had skipped at the start of the last sheet, where the next key was lost.
  // `other`: the other end of a selection. Every sheet between the two is
  // made editable too, so that an edit replacing the selection reaches all
  // of it; only the caret's own are laid out (a selection of the whole
  // document would otherwise lay all of it out).
  keepNear(node: Node | null, other: Node | null = null): void {
    if (!this.grouped) return;
    const near = this.sheetsBetween(node, null, true);
    if (near.length !== this.near.length || near.some((each, i) => each !== this.near[i])) {
      for (const each of this.near) if (!near.includes(each)) each.classList.remove('near');
      for (const each of near) each.classList.add('near');
      this.near = near;
    }
    const selected = other ? this.sheetsBetween(node, other, false) : [];
    this.setEditable(selected.length > 1 ? [...new Set([...near, ...selected])] : near);
  }

  // The selection's end near, and every sheet it spans editable.
  keepNearSelection(): void {
    const selection = this.surface.ownerDocument.getSelection();
    this.keepNear(selection?.focusNode ?? null, selection?.anchorNode ?? null);
  }

  // The first or the last sheet near, before the caret goes to the
  // document's edge.
  keepNearEdge(end: boolean): void {
    this.keepNear(end ? this.surface.lastElementChild : this.surface.firstElementChild);
  }

  // Where a pointer goes down: the sheet under it (and, extending a
  // selection, the ones back to its other end) editable before the engine
  // puts the caret there. Nothing is laid out anew, which would move what is
  // under the pointer before the engine finds the place; the caret's new
  // neighbours follow once it is there.
  openAt(node: Node | null, other: Node | null = null): void {
    if (!this.grouped || !this.islands) return;
    const reached = this.sheetsBetween(node, other, false);
    if (reached.length) this.setEditable([...new Set([...this.near, ...reached])]);
  }

  // Every sheet editable, before the engine selects the whole document
  // (it would stop at the first sheet that is not).
  openAll(): void {
    if (!this.grouped || !this.islands) return;
    this.setEditable(Array.from(this.surface.children).filter((each) => this.isSheet(each)));
  }

  private sheetsBetween(node: Node | null, other: Node | null, neighbours: boolean): Element[] {
    const first = this.sheetOf(node);
    const last = this.sheetOf(other) ?? first;
    const out: Element[] = [];
    if (!first || !last) return out;
    const [from, to] =
      first.compareDocumentPosition(last) & Node.DOCUMENT_POSITION_PRECEDING ? [last, first] : [first, last];
    const start =
      neighbours && this.isSheet(from.previousElementSibling) ? from.previousElementSibling! : from;
    const end = neighbours && this.isSheet(to.nextElementSibling) ? to.nextElementSibling! : to;
    for (let each: Element | null = start; each; each = each.nextElementSibling) {
      if (this.isSheet(each)) out.push(each);
      if (each === end) break;
    }
    return out;
  }

  private setEditable(sheets: Element[]): void {
    if (!this.islands) return;
    const keep = new Set(sheets);
    for (const each of this.editable) if (!keep.has(each)) each.setAttribute('contenteditable', 'false');
    for (const each of keep) if (!this.editable.has(each)) each.removeAttribute('contenteditable');
    this.editable = keep;
  }

  private sheetOf(node: Node | null): Element | null {
    while (node && !this.isSheet(node)) node = node.parentNode;
    return node as Element | null;
  }

  private isSheet(node: Node | null): boolean {
    return node !== null && this.sheets.has(node) && node.parentNode === this.surface;
  }

  // The parent of top-level blocks: the surface, or one of its sheets.
  private holdsBlocks(node: Node | null): boolean {
    return node === this.surface || this.isSheet(node);
  }

  // The top-level blocks in order, through the sheets.
  private blocks(): Node[] {
    if (!this.grouped) return meaningfulChildren(this.surface);
    const out: Node[] = [];
    for (const node of Array.from(this.surface.childNodes)) {
      if (this.sheets.has(node)) out.push(...meaningfulChildren(node));
      else if (isMeaningful(node)) out.push(node);
    }
    return out;
  }

  // Starts watching after the caller has finished its own adjustments of the
  // loaded surface (link targets), which are no edits.
  watch(): void {
    this.watching = true;
    this.observer.takeRecords();
    this.observer.observe(this.surface, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
  }

  stop(): void {
    this.watching = false;
    this.observer.disconnect();
    this.cancelLoading();
  }

  private map(text: string, groups: Group[], alone: Node[][] | null): void {
    const normalisedLengths = groups.map((g) => g.tokens.reduce((n, t) => n + t.raw.length, 0));
    const total = normalisedLengths.reduce((a, b) => a + b, 0);
    const normalised = text.replace(/\r\n|\r/g, '\n');
    const nodes = this.blocks();
    this.owner = new WeakMap();
    if (total !== normalised.length) {
      // The tokens do not cover the text: keep it as one chunk, which writes
      // back whole.
      this.chunks = [{ raw: text, nodes }];
      nodes.forEach((node) => this.owner.set(node, this.chunks[0]));
      return;
    }
    const raws = originalSlices(text, normalisedLengths);
    const chunks: Chunk[] = [];
    let at = 0;
    let g = 0;
    while (g < groups.length) {
      // A chunk's nodes must be exactly what its HTML renders to on its own;
      // where neighbours render into each other, they become one chunk.
      let raw = raws[g];
      let html = groups[g].html;
      let expected = alone ? alone[g] : this.renderAlone(html);
      g++;
      while (!this.matches(nodes, at, expected) && g < groups.length) {
        raw += raws[g];
        html += groups[g].html;
        expected = this.renderAlone(html);
        g++;
      }
      if (!this.matches(nodes, at, expected)) {
        // Nothing lines up from here on: the rest is one chunk.
        chunks.push({ raw: raw, nodes: nodes.slice(at) });
        at = nodes.length;
        break;
      }
      chunks.push({ raw, nodes: nodes.slice(at, at + expected.length) });
      at += expected.length;
    }
    if (at < nodes.length) {
      const last = chunks.at(-1) ?? { raw: '', nodes: [] };
      if (!chunks.length) chunks.push(last);
      last.nodes.push(...nodes.slice(at));
    }
    this.chunks = chunks;
    for (const chunk of chunks) for (const node of chunk.nodes) this.owner.set(node, chunk);
  }

  private renderAlone(html: string): Node[] {
    if (!html) return [];
    const box = this.surface.ownerDocument.createElement('div');
    box.innerHTML = sanitize(html);
    return meaningfulChildren(box);
  }

  // Every group rendered on its own, in one pass of the sanitiser: each
  // group's HTML inside a box of its own. A group whose HTML closes more than
  // it opens, or keeps a table open, would not stay in its box; then the
  // boxes do not line up and every group is rendered alone, one by one.
  //
  // When more follows (a part of a document loaded progressively), a last box
  // holding one letter shows whether the part leaves anything open that the
  // next one would render into: an element, or a formatting element the
  // parser would carry over into the text after it.
  private renderEachAlone(groups: Group[], more = false): HTMLElement[] | null {
    const mark = 'data-vlx-group';
    const probe = more ? `<div ${mark}="">x</div>` : '';
    const html = groups.map((g) => `<div ${mark}="">${g.html}</div>`).join('') + probe;
    const boxes = Array.from(sanitizeToFragment(html).childNodes);
    const lined =
      boxes.length === groups.length + (more ? 1 : 0) &&
      boxes.every(
        (box) => box instanceof HTMLDivElement && box.hasAttribute(mark) && !box.querySelector(`[${mark}]`),
      );
    if (!lined) return null;
    if (more) {
      const last = boxes.pop()!;
      if (last.childNodes.length !== 1 || last.firstChild!.nodeType !== Node.TEXT_NODE) return null;
    }
    return boxes as HTMLElement[];
  }

  private matches(nodes: Node[], at: number, expected: Node[]): boolean {
    if (at + expected.length > nodes.length) return false;
    return expected.every((node, i) => node.isEqualNode(nodes[at + i]));
  }

  private topLevel(node: Node | null): Node | null {
    while (node && !this.holdsBlocks(node.parentNode)) node = node.parentNode;
    return node;
  }

  private absorb(records: MutationRecord[]): void {
    for (const record of records) {
      // Which sheets are laid out is no edit.
      if (record.type === 'attributes' && this.sheets.has(record.target)) continue;
      this.changed = true;
      if (this.loading) this.loading.edited = true;
      if (record.target === this.surface || this.sheets.has(record.target)) {
        if (record.type !== 'childList') continue;
        this.reshaped = true;
        record.removedNodes.forEach((node) => this.markNode(node));
        continue;
      }
      this.markNode(this.topLevel(record.target));
    }
  }

  private markNode(node: Node | null): void {
    // A sheet that went took its blocks with it.
    if (node && this.sheets.has(node)) node.childNodes.forEach((block) => this.markNode(block));
    const chunk = node ? this.owner.get(node) : undefined;
    if (chunk) this.dirty.add(chunk);
  }

  // A change that is no mutation, such as ticking a checkbox.
  touch(node: Node): void {
    this.changed = true;
    this.markNode(this.topLevel(node));
  }

  // Where the chunk that shows a top-level node sits in the current text.
  sourceSpan(node: Node): [number, number] | null {
    const chunk = this.owner.get(node);
    if (!chunk) return null;
    let at = 0;
    for (const each of this.chunks) {
      if (each === chunk) return [at, at + each.raw.length];
      at += each.raw.length;
    }
    return null;
  }

  // An edit the caller carried into the source itself (a replacement of
  // words, or its undo), right after making it: `edit` is given the source of
  // the block showing each of `nodes` and gives its new source, or null to
  // leave that block to the conversion.
  carrySources(nodes: Iterable<Node>, edit: (source: string, shown: readonly Node[]) => string | null): void {
    this.absorb(this.observer.takeRecords());
    const chunks = new Set<Chunk>();
    for (const node of nodes) {
      const chunk = this.owner.get(this.topLevel(node) ?? node);
      if (chunk && chunk.nodes.length) chunks.add(chunk);
    }
    for (const chunk of chunks) {
      const source = edit(chunk.raw, chunk.nodes);
      if (source === null) continue;
      chunk.raw = source;
      chunk.converted = undefined;
      this.dirty.delete(chunk);
    }
    this.text = null;
  }

  // Whether anything changed since the last load or write-back.
  hasChanges(): boolean {
    this.absorb(this.observer.takeRecords());
    return this.changed;
  }

  // The new source text: untouched chunks verbatim, edited runs converted.
  // While the rest of a document is still loading (only typing within what
  // is shown gets here then), the rest's source follows the text as it
  // stands, and the rest keeps coming in behind the edit.
  writeBack(): string {
    this.absorb(this.observer.takeRecords());
    const quick = this.writeBackOne();
    if (quick !== null) return quick;
    const index = new Map(this.chunks.map((chunk, i) => [chunk, i]));
    const kids = this.blocks();

    type Piece = { chunk: Chunk; edited: false } | { nodes: Node[]; owned: number[]; edited: true };
    const pieces: Piece[] = [];
    let run: { nodes: Node[]; owned: number[]; edited: true } | null = null;
    for (let i = 0; i < kids.length;) {
      const chunk = this.owner.get(kids[i]);
      const intact =
        chunk !== undefined &&
        !this.dirty.has(chunk) &&
        chunk.nodes.length > 0 &&
        chunk.nodes[0] === kids[i] &&
        chunk.nodes.every((node, j) => kids[i + j] === node);
      if (intact) {
        run = null;
        pieces.push({ chunk, edited: false });
        i += chunk.nodes.length;
        continue;
      }
      if (!run) {
        run = { nodes: [], owned: [], edited: true };
        pieces.push(run);
      }
      run.nodes.push(kids[i]);
      if (chunk) run.owned.push(index.get(chunk) ?? -1);
      i++;
    }

    // Chunks that show nothing (definitions, comments) keep their place in
    // source order among the pieces around them.
    const out: Chunk[] = [];
    let next = 0;
    const flushInvisible = (upTo: number) => {
      for (; next < upTo; next++) if (this.chunks[next].nodes.length === 0) out.push(this.chunks[next]);
    };
    const edits = new Map<Chunk, Chunk[]>();
    // Converted runs whose edit was carried into their own source.
    const carried = new Set<Chunk>();
    for (const piece of pieces) {
      if (!piece.edited) {
        const at = index.get(piece.chunk) ?? 0;
        flushInvisible(at);
        out.push(piece.chunk);
        next = Math.max(next, at + 1);
        continue;
      }
      const owned = piece.owned.filter((i) => i >= 0);
      const first = owned.length ? Math.min(...owned) : next;
      const last = owned.length ? Math.max(...owned) : -1;
      flushInvisible(first);
      const replaced = owned.map((i) => this.chunks[i]);
      const converted = toMarkdown(cleanNodes(piece.nodes));
      const chunk: Chunk = { raw: converted, nodes: piece.nodes };
      const span = new Set(owned);
      if (span.size && last - first + 1 === span.size && replaced.every((each) => each.nodes.length)) {
        const source = this.carry(this.chunks.slice(first, last + 1), first === 0, converted, piece.nodes);
        if (source !== null) {
          Object.assign(chunk, { raw: source, converted });
          carried.add(chunk);
        }
      }
      edits.set(chunk, replaced);
      out.push(chunk);
      // Definitions that sat between the replaced chunks follow the edit.
      for (let i = Math.max(next, first); i <= last; i++)
        if (this.chunks[i].nodes.length === 0) out.push(this.chunks[i]);
      next = Math.max(next, last + 1);
    }
    flushInvisible(this.chunks.length);

    // Separate converted text from its neighbours by a blank line, reusing the
    // blank lines of what it replaced.
    let text = '';
    const loading = this.loading;
    const trailing = trailingSpace(this.chunks.at(-1)?.raw ?? '');
    out.forEach((chunk, i) => {
      const replaced = edits.get(chunk);
      if (replaced && carried.has(chunk)) {
        // Its own source between the same neighbours as before keeps the
        // separation it had; new neighbours get a blank line.
        const was = index.get(replaced[0]) ?? -1;
        const after = trailingSpace(replaced.at(-1)?.raw ?? '');
        const samePrevious = was > 0 ? out[i - 1] === this.chunks[was - 1] : i === 0;
        const sameNext = out[i + 1] === this.chunks[(index.get(replaced.at(-1)!) ?? -2) + 1];
        const body = chunk.raw.replace(/\n/g, this.eol);
        const isLast = i === out.length - 1 && !loading;
        chunk.raw =
          samePrevious && (sameNext || isLast) ? body + after : separate(body, text, after, isLast, this.eol);
      } else if (replaced) {
        const isLast = i === out.length - 1 && !loading;
        const after = trailingSpace(replaced.at(-1)?.raw ?? '');
        chunk.raw = separate(
          chunk.raw.replace(/\n/g, this.eol),
          text,
          isLast ? after || trailing : after,
          isLast,
          this.eol,
        );
      }
      text += chunk.raw;
    });
    if (loading) text += loading.text.slice(loading.at);

    this.chunks = out.filter((chunk) => chunk.raw !== '' || chunk.nodes.length > 0);
    // Untouched chunks keep their nodes; only the converted ones take theirs.
    for (const chunk of edits.keys()) for (const node of chunk.nodes) this.owner.set(node, chunk);
    this.dirty.clear();
    this.changed = false;
    this.text = text;
    this.reshaped = false;
    return text;
  }

  // The source of `chunks` (side by side in the document, the first of the
  // document when `first`) with the edit that made their blocks convert to
  // `after` carried into it, changing only what the edit changed; null where
  // that cannot be done faithfully. Whatever is returned reads, rendered and
  // converted again, exactly as `after`: an edit placed tightly, or as whole
  // words where a tight one would change the meaning of the syntax around
  // it, else nothing.
  private carry(chunks: Chunk[], first: boolean, after: string, nodes: Node[]): string | null {
    const source = chunks
      .map((chunk) => chunk.raw)
      .join('')
      .replace(/\r\n?/g, '\n');
    const body = source.slice(0, source.length - trailingSpace(source).length);
    if (!body || body.length > CARRY_LIMIT) return null;
    const before = (chunks.length === 1 ? chunks[0].converted : undefined) ?? this.convert(body, first);
    if (before === after) return body;
    // Source that shows nothing (a lone "#") has nothing to keep.
    if (!before) return null;
    // The carried text must read as `after` and show no more blocks than
    // the surface does: a conversion cannot see a block that shows nothing.
    const reads = (text: string) =>
      this.convert(text, first) === after && this.render(text, first).length <= nodes.length;
    const inMarkdown = (reach: number): string | null => {
      // Escapes the converter added are dropped where the text reads the same.
      const escapes = after.includes('\\');
      for (const wordwise of [false, true]) {
        for (const unescape of escapes ? [true, false] : [false]) {
          const text = carryEdit(body, before, after, { wordwise, unescape, reach });
          if (text !== null && reads(text)) return text;
        }
      }
      return null;
    };
    // An edit inside HTML the document wrote would be carried as Markdown
    // only by rewriting the HTML around it as Markdown: there it is carried
    // as markup into the markup.
    const inMarkup = (): string | null => {
      if (!body.includes('<')) return null;
      const was = markupOf(this.render(body, first));
      const now = markupOf(nodes);
      const text = carryEdit(body, was, now, { reach: NEAR });
      return text !== null && markupOf(this.render(text, first)) === now && reads(text) ? text : null;
    };
    return inMarkdown(NEAR) ?? inMarkup() ?? inMarkdown(Infinity);
  }

  // The nodes a piece of source renders to on its own in this document.
  private render(source: string, first: boolean): Node[] {
    return meaningfulChildren(sanitizeToFragment(marked.parser(lexPiece(source, this.links, first))));
  }

  // What a piece of source converts to when rendered on its own in this
  // document.
  private convert(source: string, first: boolean): string {
    return toMarkdown(cleanNodes(this.render(source, first)));
  }

  // The text the chunks add up to, and the source still to load after them.
  private joined(): string {
    const rest = this.loading ? this.loading.text.slice(this.loading.at) : '';
    return this.chunks.map((each) => each.raw).join('') + rest;
  }

  // The common case while typing: one block changed where it stands and no
  // top-level node came or went. Its new Markdown is spliced into the last
  // text, with the same separation writeBack() gives it, so the cost follows
  // the block and not the document. Anything else takes the general way.
  private writeBackOne(): string | null {
    if (this.reshaped || this.dirty.size !== 1) return null;
    const [chunk] = this.dirty;
    if (!chunk.nodes.length || !chunk.nodes.every((node) => this.holdsBlocks(node.parentNode))) return null;
    let at = 0;
    let i = 0;
    for (; i < this.chunks.length && this.chunks[i] !== chunk; i++) at += this.chunks[i].raw.length;
    if (i === this.chunks.length) return null;
    const converted = toMarkdown(cleanNodes(chunk.nodes));
    if (!converted) return null;
    const source = this.carry([chunk], i === 0, converted, chunk.nodes);
    const body = (source ?? converted).replace(/\n/g, this.eol);
    const whole = this.text ?? this.joined();
    // The same text object (compared by identity first), chunk and place:
    // the pieces are what cutting it would give.
    const last = this.spliced;
    const again = last !== null && last.chunk === chunk && last.at === at && last.text === whole;
    const before = again ? last.before : whole.slice(0, at);
    const rest = again ? last.rest : whole.slice(at + chunk.raw.length);
    // An edit carried into the block's source keeps the block's separation
    // from its neighbours, which are the same as before.
    const fitted =
      source !== null
        ? body + trailingSpace(chunk.raw)
        : separate(
            body,
            before,
            trailingSpace(chunk.raw),
            i === this.chunks.length - 1 && !this.loading,
            this.eol,
          );
    const text = before + fitted + rest;
    chunk.raw = fitted;
    chunk.converted = source === null ? undefined : converted;
    this.dirty.clear();
    this.changed = false;
    this.text = text;
    this.spliced = { text, chunk, at, before, rest };
    return text;
  }
}
