// Lists in the Visual lens: Tab and Shift+Tab indent and outdent the item at
// the caret, Enter on an empty item ends the list (or its level), Backspace
// at the start of an item lifts it. The engines' own indent nests a list
// directly in a list (`ul > ul`), which Markdown cannot say, and their
// outdent differs between them; so the items are moved here, into the
// previous item's sublist and back out, the way Markdown nests them. Moves
// keep every node (the engine's history of the typing in them stays good)
// and are journaled, so that an undo right after puts them back.

const lists = new Set(['UL', 'OL']);
const blocks = new Set(['P', 'DIV', 'PRE', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TABLE', 'HR']);

type Step = { node: Node; parent: Node | null; before: Node | null };

// The moves of one key, to put back and to do again.
export class Journal {
  private steps: { node: Node; from: Step; to: Step }[] = [];
  // The paragraph an item became, when it left its list.
  paragraph: HTMLElement | null = null;

  private static where(node: Node): Step {
    return { node, parent: node.parentNode, before: node.nextSibling };
  }

  private static put(step: Step): void {
    if (step.parent) step.parent.insertBefore(step.node, step.before);
    else step.node.parentNode?.removeChild(step.node);
  }

  // Moves (or inserts, or with a null parent removes) a node.
  move(node: Node, parent: Node | null, before: Node | null = null): void {
    const from = Journal.where(node);
    Journal.put({ node, parent, before });
    this.steps.push({ node, from, to: Journal.where(node) });
  }

  get empty(): boolean {
    return this.steps.length === 0;
  }

  undo(): void {
    for (const step of [...this.steps].reverse()) Journal.put(step.from);
  }

  redo(): void {
    for (const step of this.steps) Journal.put(step.to);
  }
}

function closestBelow(
  node: Node | null,
  surface: HTMLElement,
  test: (node: Node) => boolean,
): HTMLElement | null {
  for (let at = node; at && at !== surface; at = at.parentNode) if (test(at)) return at as HTMLElement;
  return null;
}

// The item the caret is in, when the selection lies in one.
export function itemAtCaret(surface: HTMLElement): HTMLLIElement | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.anchorNode) return null;
  if (!surface.contains(selection.anchorNode)) return null;
  const item = closestBelow(selection.anchorNode, surface, (n) => n.nodeName === 'LI');
  return item && item.parentElement && lists.has(item.parentElement.nodeName)
    ? (item as HTMLLIElement)
    : null;
}

function isBox(node: Node | null): node is HTMLInputElement {
  return node instanceof HTMLInputElement && node.type === 'checkbox';
}

function ignorable(node: Node): boolean {
  return node.nodeType === Node.TEXT_NODE && !(node.nodeValue ?? '').replace(/[\s\u200B]/g, '');
}

// The item's own contents, without its sublists.
function ownContents(item: HTMLElement): Node[] {
  return Array.from(item.childNodes).filter((child) => !lists.has(child.nodeName));
}

function sublistOf(item: HTMLElement, kind: string): HTMLElement | null {
  const last = Array.from(item.children).at(-1);
  return last && last.nodeName === kind ? (last as HTMLElement) : null;
}

// An item with no text of its own (a task box alone counts as empty).
export function isEmptyItem(item: HTMLElement): boolean {
  return ownContents(item).every(
    (node) => ignorable(node) || node.nodeName === 'BR' || isBox(node) || node.textContent === '',
  );
}

// Whether a collapsed caret sits before any text of the item (after its box).
export function caretAtItemStart(item: HTMLElement): boolean {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const caret = selection.getRangeAt(0);
  const before = document.createRange();
  before.setStart(item, 0);
  try {
    before.setEnd(caret.startContainer, caret.startOffset);
  } catch {
    return false;
  }
  const contents = before.cloneContents();
  if ((contents.textContent ?? '').replace(/\u200B/g, '') !== '') return false;
  return contents.querySelector('img, hr, li, input:not([type="checkbox"])') === null;
}

// The engines' list commands leave a new list inside the paragraph it came
// from (`p > ul`); a list alone in its paragraph stands in its place.
function unwrapParagraph(list: HTMLElement, journal: Journal): void {
  const host = list.parentElement;
  if (!host || host.nodeName !== 'P') return;
  if (!Array.from(host.childNodes).every((n) => n === list || ignorable(n) || n.nodeName === 'BR')) return;
  journal.move(list, host.parentNode, host);
  journal.move(host, null);
}

// Tab: the item goes into the previous item's sublist (made when it has
// none). The first item of a list has nowhere to go and stays.
export function indentItem(item: HTMLElement, journal: Journal): boolean {
  const list = item.parentElement!;
  const previous = item.previousElementSibling;
  if (!previous || previous.nodeName !== 'LI') return false;
  let sublist = sublistOf(previous as HTMLElement, list.nodeName);
  if (!sublist) {
    sublist = document.createElement(list.nodeName.toLowerCase());
    journal.move(sublist, previous, null);
  }
  journal.move(item, sublist, null);
  // Its own sublist's items are now its siblings' level deeper: they join
  // the items that follow it in the same sublist.
  const own = sublistOf(item, list.nodeName);
  if (own && own.parentElement === item) {
    for (const child of Array.from(own.childNodes)) journal.move(child, sublist, null);
    journal.move(own, null);
  }
  return true;
}

// The items after `item` in its list, moved into a sublist of its own so
// that they keep their place under it.
function adoptFollowing(item: HTMLElement, list: HTMLElement, journal: Journal): void {
  const following = [];
  for (let at = item.nextSibling; at; at = at.nextSibling) following.push(at);
  if (!following.some((n) => n.nodeName === 'LI')) return;
  let sublist = sublistOf(item, list.nodeName);
  if (!sublist) {
    sublist = document.createElement(list.nodeName.toLowerCase());
    journal.move(sublist, item, null);
  }
  for (const node of following) journal.move(node, sublist, null);
}

// Shift+Tab (and the lifting keys) on a nested item: it follows its parent
// item in the list above.
function outdentNested(item: HTMLElement, journal: Journal): boolean {
  const list = item.parentElement!;
  const parentItem = list.parentElement;
  if (!parentItem || parentItem.nodeName !== 'LI') return false;
  adoptFollowing(item, list, journal);
  journal.move(item, parentItem.parentNode, parentItem.nextSibling);
  if (!Array.from(list.childNodes).some((n) => !ignorable(n))) journal.move(list, null);
  return true;
}

// A top-level item becomes a paragraph between the two halves of its list.
function itemToParagraph(item: HTMLElement, journal: Journal): void {
  const list = item.parentElement!;
  unwrapParagraph(list, journal);
  const container = list.parentNode!;
  const paragraph = document.createElement('p');
  const own = ownContents(item).filter((n) => !isBox(n));
  const sublists = Array.from(item.childNodes).filter((n) => lists.has(n.nodeName));
  let rest: HTMLElement | null = null;
  const after: Node[] = [];
  for (let at = item.nextSibling; at; at = at.nextSibling) after.push(at);
  if (after.some((n) => n.nodeName === 'LI') || sublists.length) {
    rest = list.cloneNode(false) as HTMLElement;
    // A numbered list goes on counting where it was.
    if (list.nodeName === 'OL') {
      const start = Number(list.getAttribute('start') ?? '1');
      const index = Array.from(list.children).indexOf(item);
      rest.setAttribute('start', String((Number.isFinite(start) ? start : 1) + index + 1));
    }
  }
  let last: Node;
  if (own.some((n) => blocks.has(n.nodeName))) {
    // A loose item's paragraphs stand on their own.
    const at = list.nextSibling;
    for (const node of own) journal.move(node, container, at);
    journal.paragraph = own.find((n) => blocks.has(n.nodeName)) as HTMLElement;
    last = own.at(-1)!;
  } else {
    journal.move(paragraph, container, list.nextSibling);
    journal.paragraph = paragraph;
    for (const node of own) journal.move(node, paragraph, null);
    if (!paragraph.querySelector('br') && (paragraph.textContent ?? '').replace(/\u200B/g, '') === '')
      journal.move(document.createElement('br'), paragraph, null);
    last = paragraph;
  }
  if (rest) {
    journal.move(rest, container, last.nextSibling);
    // The item's sublists lose their parent item: their items come first.
    for (const sub of sublists)
      for (const child of Array.from(sub.childNodes)) journal.move(child, rest, null);
    for (const node of after) journal.move(node, rest, null);
  }
  journal.move(item, null);
  if (!Array.from(list.childNodes).some((n) => !ignorable(n))) journal.move(list, null);
}

// Shift+Tab: one level out; a top-level item leaves the list.
export function outdentItem(item: HTMLElement, journal: Journal): boolean {
  if (outdentNested(item, journal)) return true;
  itemToParagraph(item, journal);
  return true;
}

// Backspace at the start of an item: a task item loses its box first; then
// the item goes one level out, or out of the list.
export function liftItem(item: HTMLElement, journal: Journal): boolean {
  const box = ownContents(item).find((n) => !ignorable(n));
  if (box && isBox(box)) {
    journal.move(box, null);
    return true;
  }
  return outdentItem(item, journal);
}

export type ListKey = 'indent' | 'outdent' | 'lift';

function caretToStart(node: Node): void {
  const selection = document.getSelection();
  if (!selection) return;
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  const text = walker.nextNode();
  if (text) selection.collapse(text, 0);
  else selection.collapse(node, 0);
}

// Runs one list key on the item; the journal of its moves, or null when it
// did nothing.
export function runListKey(item: HTMLElement, key: ListKey): Journal | null {
  const journal = new Journal();
  const selection = document.getSelection();
  // Boundaries as nodes and offsets: a range would follow the moves.
  const range = selection && selection.rangeCount ? selection.getRangeAt(0) : null;
  const caret =
    range && ([range.startContainer, range.startOffset, range.endContainer, range.endOffset] as const);
  let done: boolean;
  if (key === 'indent') done = indentItem(item, journal);
  else if (key === 'outdent') done = outdentItem(item, journal);
  else done = liftItem(item, journal);
  if (!done || journal.empty) return null;
  // A moved node takes a range's boundary out of it: the caret goes back
  // where it was, or to the start of the item's text when that place left
  // the document (an empty item that became a paragraph).
  if (selection && caret && caret[0].isConnected && caret[2].isConnected) {
    try {
      selection.setBaseAndExtent(caret[0], caret[1], caret[2], caret[3]);
      return journal;
    } catch {
      // Put at the start below.
    }
  }
  const landing = item.isConnected ? item : journal.paragraph;
  if (landing) caretToStart(landing);
  return journal;
}
