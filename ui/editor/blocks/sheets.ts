// The sheet layout of a long document. Its top-level blocks sit in sheets of
// about SHEET_BLOCKS each, and the style sheet keeps the sheets away from the
// view from being laid out and painted. The engine checks every box under
// that rule against the view in every frame: with thousands of blocks under
// it, that check was most of what a key cost; with a hundred sheets it is
// small. The block map sees through the sheets: a block in a sheet is a
// top-level block like any other.
import { isMeaningful, meaningfulChildren } from './mapping';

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

// Where new sheets start among nodes appended in order: `tags` holds each
// node's tag name, null for a node that is no element (text between blocks,
// which never starts a sheet). `filled`: how many blocks the last sheet
// already holds, or null when there is none to fill.
export function sheetStarts(tags: readonly (string | null)[], filled: number | null): number[] {
  const starts: number[] = [];
  let count = filled ?? 0;
  tags.forEach((tag, i) => {
    if ((filled === null && i === 0) || (tag !== null && count >= SHEET_BLOCKS && !marginAbove.has(tag))) {
      starts.push(i);
      count = 0;
    }
    if (tag !== null) count++;
  });
  return starts;
}

export class Sheets {
  // Whether the blocks go into sheets, and the sheets this map made (a copy
  // of one pasted or dropped elsewhere is an ordinary element).
  private grouped = false;
  private made = new WeakSet<Node>();
  private near: Element[] = [];
  // Whether sheets away from the caret are kept from being editable, and
  // the ones that are not.
  readonly islands: boolean;
  private editable = new Set<Element>();

  constructor(
    private surface: HTMLElement,
    islands = islandSheets,
  ) {
    this.islands = islands;
  }

  // A document of this many top-level blocks is about to be laid out.
  begin(blocks: number): void {
    this.grouped = blocks > LONG_DOCUMENT_BLOCKS;
  }

  // Whether the document is a long one, its blocks in sheets.
  get long(): boolean {
    return this.grouped;
  }

  // Appends nodes to the surface (or replaces what it holds), in sheets when
  // the document is long: the last sheet fills up, then new ones follow.
  place(content: DocumentFragment, replace = false): void {
    const surface = this.surface;
    if (replace) surface.replaceChildren();
    if (!this.grouped) {
      surface.append(content);
      return;
    }
    const last = surface.lastChild;
    let sheet = last && this.made.has(last) ? (last as HTMLElement) : null;
    const nodes = Array.from(content.childNodes);
    const tags = nodes.map((node) =>
      node.nodeType === Node.ELEMENT_NODE ? (node as Element).tagName : null,
    );
    const starts = new Set(sheetStarts(tags, sheet ? sheet.childElementCount : null));
    const made = surface.ownerDocument.createDocumentFragment();
    nodes.forEach((node, i) => {
      if (starts.has(i)) {
        sheet = surface.ownerDocument.createElement('div');
        sheet.className = 'sheet';
        if (this.islands) sheet.contentEditable = 'false';
        this.made.add(sheet);
        made.append(sheet);
      }
      sheet!.append(node);
    });
    surface.append(made);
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

  // Whether this map made `node` as a sheet, wherever it is now.
  madeHere(node: Node): boolean {
    return this.made.has(node);
  }

  private isSheet(node: Node | null): boolean {
    return node !== null && this.made.has(node) && node.parentNode === this.surface;
  }

  // The parent of top-level blocks: the surface, or one of its sheets.
  holdsBlocks(node: Node | null): boolean {
    return node === this.surface || this.isSheet(node);
  }

  // The top-level block that holds `node`.
  topLevel(node: Node | null): Node | null {
    while (node && !this.holdsBlocks(node.parentNode)) node = node.parentNode;
    return node;
  }

  // The top-level nodes in order, through the sheets.
  blocks(): Node[] {
    if (!this.grouped) return meaningfulChildren(this.surface);
    const out: Node[] = [];
    for (const node of Array.from(this.surface.childNodes)) {
      if (this.made.has(node)) out.push(...meaningfulChildren(node));
      else if (isMeaningful(node)) out.push(node);
    }
    return out;
  }
}
