// Where a click in the Visual surface leaves the caret when the engine puts
// it between blocks: a click in the margin beside a table, a rule, a picture
// or a diagram gave a caret in the surface itself (or in a table's rows),
// which WebKit draws as a bar as tall as the table along the column's edge
// and which takes typed text as a loose line between the blocks. The caret
// goes instead where a click on the same line inside the block would put it:
// into the table's cell on that row, or into the nearest block with text.

// Elements that hold blocks or rows but never text of their own.
const holders = new Set(['TABLE', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'UL', 'OL', 'DL', 'BLOCKQUOTE']);

type Place = [Node, number];

function isHolder(node: Node, surface: HTMLElement): boolean {
  if (node === surface) return true;
  if (!(node instanceof Element) || !surface.contains(node)) return false;
  // A long document's sheets are top-level holders like the surface.
  if (node.parentNode === surface && node.classList.contains('sheet')) return true;
  return holders.has(node.nodeName);
}

function verticalGap(rect: DOMRect, y: number): number {
  if (y < rect.top) return rect.top - y;
  if (y > rect.bottom) return y - rect.bottom;
  return 0;
}

function horizontalGap(rect: DOMRect, x: number): number {
  if (x < rect.left) return rect.left - x;
  if (x > rect.right) return x - rect.right;
  return 0;
}

function editableText(node: Node): boolean {
  return (
    node.nodeType === Node.TEXT_NODE && !!node.nodeValue?.trim() && !!node.parentElement?.isContentEditable
  );
}

// The first or last place for the caret among the editable text inside `box`.
function edgeText(box: Element, end: boolean): Place | null {
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (editableText(node) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP),
  });
  let found: Node | null = null;
  if (end) for (let node = walker.nextNode(); node; node = walker.nextNode()) found = node;
  else found = walker.nextNode();
  return found ? [found, end ? found.nodeValue!.length : 0] : null;
}

// An element that takes a caret but holds no text yet (an empty paragraph or
// cell, which shows a line break).
function emptyBlock(box: Element): Place | null {
  if (!(box instanceof HTMLElement) || !box.isContentEditable || box.textContent?.trim()) return null;
  if (box.querySelector('img,hr,input,[contenteditable="false"]')) return null;
  return ['P', 'LI', 'TD', 'TH', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE'].includes(box.nodeName)
    ? [box, 0]
    : null;
}

function fromPoint(x: number, y: number): Place | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  };
  if (typeof doc.caretPositionFromPoint === 'function') {
    const position = doc.caretPositionFromPoint(x, y);
    return position ? [position.offsetNode, position.offset] : null;
  }
  if (typeof document.caretRangeFromPoint === 'function') {
    const range = document.caretRangeFromPoint(x, y);
    return range ? [range.startContainer, range.startOffset] : null;
  }
  return null;
}

// The caret the engine gives for a point moved inside `box`'s text, on the
// line at `y`; or the start or end of its text.
function placeIn(box: Element, x: number, y: number, surface: HTMLElement): Place | null {
  if (isHolder(box, surface)) return placeAmong(box, x, y, surface);
  const rect = box.getBoundingClientRect();
  if (rect.width > 2 && rect.height > 2) {
    const style = getComputedStyle(box);
    const left = rect.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) + 1;
    const right = rect.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight) - 1;
    const top = rect.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop) + 1;
    const bottom = rect.bottom - parseFloat(style.borderBottomWidth) - parseFloat(style.paddingBottom) - 1;
    const at = fromPoint(
      Math.min(Math.max(x, left), Math.max(left, right)),
      Math.min(Math.max(y, top), Math.max(top, bottom)),
    );
    if (at && box.contains(at[0]) && !isHolder(at[0], surface)) {
      const element = at[0] instanceof HTMLElement ? at[0] : at[0].parentElement;
      if (element?.isContentEditable) return at;
    }
  }
  const before = y < rect.top + rect.height / 2;
  return edgeText(box, !before) ?? emptyBlock(box);
}

// Among a holder's boxes: the one on the line of the click first, then the
// others by their distance from it; a box with nothing to type in (a rule,
// a picture alone, a diagram) passes the caret to its nearest neighbour.
function placeAmong(holder: Element, x: number, y: number, surface: HTMLElement): Place | null {
  // A row's cells sit side by side: the one under the click, or the nearest
  // across.
  const across = holder.nodeName === 'TR';
  // A long document's sheets are boxes like the blocks, so only the blocks
  // of the sheet beside the click are measured.
  const candidates = Array.from(holder.children)
    .map((box) => {
      const rect = box.getBoundingClientRect();
      return { box, gap: across ? horizontalGap(rect, x) : verticalGap(rect, y) };
    })
    .filter(({ box }) => !(box instanceof HTMLElement) || box.isContentEditable || isHolder(box, surface))
    .sort((a, b) => a.gap - b.gap);
  for (const { box } of candidates) {
    const place = placeIn(box, x, y, surface);
    if (place) return place;
  }
  return null;
}

// Moves a collapsed caret that a click at (x, y) left between the surface's
// blocks to the nearest place in text. Returns whether it moved.
export function settleClickedCaret(surface: HTMLElement, x: number, y: number): boolean {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const anchor = selection.anchorNode;
  if (!(anchor instanceof Element) || !surface.contains(anchor) || !isHolder(anchor, surface)) return false;
  const place =
    placeAmong(anchor, x, y, surface) ?? (anchor === surface ? null : placeAmong(surface, x, y, surface));
  if (!place) return false;
  selection.collapse(place[0], place[1]);
  return true;
}
