// The Visual lens's half of the input rules (input-rules.ts says which text
// makes which formatting): finding the text the caret just completed and
// turning it into formatting with the engine's editing commands, one undo
// step a rule (edit-groups.ts), and the list keys (list-keys.ts).
import { EditGroups } from './edit-groups';
import { blockRuleFor, enterRuleFor, inlineRuleFor, type BlockPlace, type BlockRule } from './input-rules';
import { caretAtItemStart, isEmptyItem, itemAtCaret, runListKey, type ListKey } from './list-keys';

const ZWSP = '\u200B';
const headings = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
// Containers a paragraph's rule may look through to find its block.
const blockNames = new Set(['P', 'LI', 'BLOCKQUOTE', 'PRE', 'TD', 'TH', 'DIV', ...headings]);
const blockSelector = 'p,div,h1,h2,h3,h4,h5,h6,ul,ol,li,blockquote,pre,table,hr';

function exec(command: string, value?: string): boolean {
  try {
    return document.execCommand(command, false, value);
  } catch {
    return false;
  }
}

function closestBelow(node: Node | null, surface: HTMLElement, names: Set<string>): HTMLElement | null {
  for (let at = node; at && at !== surface; at = at.parentNode)
    if (names.has(at.nodeName)) return at as HTMLElement;
  return null;
}

function inside(node: Node | null, surface: HTMLElement, name: string): boolean {
  return closestBelow(node, surface, new Set([name])) !== null;
}

function select(startNode: Node, start: number, endNode: Node, end: number): void {
  document.getSelection()?.setBaseAndExtent(startNode, start, endNode, end);
}

// The caret, when the selection is one inside the surface.
function caretIn(surface: HTMLElement): Range | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  return surface.contains(range.startContainer) ? range : null;
}

interface Block {
  element: HTMLElement;
  place: BlockPlace;
}

// The block the caret types into: a paragraph, a heading or a list item's own
// text, or the surface itself while it holds bare text only (a new document
// before the engine has made a paragraph).
function blockAt(surface: HTMLElement, node: Node): Block | null {
  const element = closestBelow(node, surface, blockNames);
  if (!element) {
    const bare = Array.from(surface.childNodes).every(
      (n) => n.nodeType === Node.TEXT_NODE || n.nodeName === 'BR',
    );
    return bare ? { element: surface, place: 'paragraph' } : null;
  }
  if (headings.has(element.nodeName)) return { element, place: 'heading' };
  if (element.nodeName === 'LI') return { element, place: 'item' };
  // WebKit makes a new line after some blocks a `div`: a paragraph all the
  // same (a long document's sheets hold blocks, never text of their own).
  const paragraph =
    element.nodeName === 'P' ||
    (element.nodeName === 'DIV' &&
      !element.classList.contains('sheet') &&
      !element.querySelector(blockSelector));
  if (!paragraph) return null;
  // A paragraph in a list item (a loose list) or a table is no place for a
  // new block.
  if (closestBelow(element, surface, new Set(['LI', 'TD', 'TH']))) return null;
  return { element, place: 'paragraph' };
}

// Where a node is below the surface, as child indexes.
function pathTo(surface: HTMLElement, node: Node): number[] {
  const path: number[] = [];
  for (let at = node; at !== surface && at.parentNode; at = at.parentNode)
    path.unshift(Array.prototype.indexOf.call(at.parentNode.childNodes, at));
  return path;
}

function nodeAt(surface: HTMLElement, path: number[]): Node | null {
  let at: Node | undefined = surface;
  for (const index of path) at = at?.childNodes[index];
  return at ?? null;
}

function textBefore(block: HTMLElement, caret: Range): string {
  const before = document.createRange();
  before.setStart(block, 0);
  before.setEnd(caret.startContainer, caret.startOffset);
  return before.toString();
}

// The range of the first `length` characters of the block's text.
function leadingRange(block: HTMLElement, length: number): Range | null {
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  let left = length;
  let started = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const size = node.nodeValue!.length;
    if (!started) {
      range.setStart(node, 0);
      started = true;
    }
    if (left <= size) {
      range.setEnd(node, left);
      return range;
    }
    left -= size;
  }
  return null;
}

export class TypedMarkdown {
  readonly groups = new EditGroups();

  constructor(private surface: HTMLElement) {}

  // After a character went in: a rule it completes. Returns whether one ran.
  afterInput(event: InputEvent): boolean {
    if (this.groups.busy) return false;
    if (event.inputType !== 'insertText' || !event.data) {
      if (!event.inputType.startsWith('history')) this.groups.forget();
      return false;
    }
    this.groups.forget();
    const caret = caretIn(this.surface);
    if (!caret || caret.startContainer.nodeType !== Node.TEXT_NODE) return false;
    const node = caret.startContainer as Text;
    if (inside(node, this.surface, 'CODE') || inside(node, this.surface, 'PRE')) return false;
    const typed = event.data.at(-1)!;
    if (typed === ' ' || typed === '\u00A0') return this.blockRule(node, caret);
    return this.inlineRule(node, caret.startOffset);
  }

  private blockRule(node: Text, caret: Range): boolean {
    const block = blockAt(this.surface, node);
    if (!block) return false;
    const prefix = textBefore(block.element, caret);
    const rule = blockRuleFor(prefix, block.place);
    if (!rule) return false;
    if (rule.kind === 'task' && block.element.querySelector(':scope > input[type="checkbox"]')) return false;
    if (rule.kind === 'quote' && inside(block.element, this.surface, 'BLOCKQUOTE')) return false;
    const marker = leadingRange(block.element, prefix.length);
    if (!marker) return false;
    const at: [Node, number] = [caret.startContainer, caret.startOffset];
    // The engine's undo puts the block's own nodes back.
    this.apply(() => this.applyBlock(rule, marker, at));
    return true;
  }

  private applyBlock(rule: BlockRule, marker: Range, caret: [Node, number]): number {
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    if (rule.kind === 'escaped') {
      // Only the backslash goes; typing goes on after the marker.
      const backslash = marker.startContainer;
      marker.setEnd(backslash, marker.startOffset + 1);
      selection.addRange(marker);
      const done = removeSelected();
      if (done && caret[0] === backslash) selection.collapse(backslash, caret[1] - 1);
      return Number(done);
    }
    selection.addRange(marker);
    if (rule.kind === 'task') {
      return Number(exec('insertHTML', `<input type="checkbox"${rule.checked ? ' checked' : ''}>`));
    }
    let steps = Number(removeSelected());
    if (rule.kind === 'heading') steps += Number(exec('formatBlock', `h${rule.level}`));
    else if (rule.kind === 'quote') steps += Number(exec('formatBlock', 'blockquote'));
    else {
      steps += Number(exec(rule.ordered ? 'insertOrderedList' : 'insertUnorderedList'));
      const list = closestBelow(selection.anchorNode, this.surface, new Set(['OL']));
      if (rule.ordered && rule.start !== 1 && list) list.setAttribute('start', String(rule.start));
    }
    return steps;
  }

  private inlineRule(node: Text, offset: number): boolean {
    const rule = inlineRuleFor(node.data.slice(0, offset));
    if (!rule) return false;
    // A link's text is no place for another link.
    if (rule.kind === 'link' && inside(node, this.surface, 'A')) return false;
    this.apply(() => {
      select(node, rule.start, node, offset);
      if (rule.kind === 'escaped') return Number(exec('insertText', rule.text));
      // Typing after the new formatting goes on outside it, after an anchor
      // for the caret (the write-back drops it).
      const done = exec('insertHTML', rule.html + ZWSP);
      this.caretAfterAnchor();
      return Number(done);
    });
    return true;
  }

  private caretAfterAnchor(): void {
    const selection = document.getSelection();
    if (!selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    let node: Node | null = range.startContainer;
    if (node.nodeType !== Node.TEXT_NODE) node = node.childNodes[range.startOffset - 1] ?? null;
    if (node && node.nodeType === Node.TEXT_NODE && node.nodeValue!.includes(ZWSP)) {
      const at = node.nodeValue!.lastIndexOf(ZWSP) + 1;
      selection.collapse(node, at);
      // Chromium gives the new element the colour the text had where it
      // came from (a paragraph's colour, as an inline style); it is no part
      // of the document, and it stayed when the page theme changed.
      const made = node.previousSibling;
      if (made instanceof HTMLElement) made.removeAttribute('style');
    }
  }

  // Enter: a fence or a rule on its own line, an empty list item. Returns
  // whether the key was taken.
  beforeEnter(): boolean {
    if (this.groups.busy) return false;
    const caret = caretIn(this.surface);
    if (!caret || this.groups.justUndone) {
      this.groups.forget();
      return false;
    }
    const item = itemAtCaret(this.surface);
    if (item) {
      this.groups.forget();
      if (!isEmptyItem(item)) return false;
      return this.listKey(item, 'outdent');
    }
    const block = blockAt(this.surface, caret.startContainer);
    if (!block || block.place !== 'paragraph') return false;
    const line = block.element.textContent ?? '';
    const rule = enterRuleFor(line);
    // Only with the caret at the end of the line: Enter inside `---abc` is a
    // plain Enter.
    if (!rule || textBefore(block.element, caret).replace(/\s+$/, '') !== line.replace(/\s+$/, ''))
      return false;
    if (inside(block.element, this.surface, 'BLOCKQUOTE') && block.element.nodeName !== 'P') return false;
    this.apply(() => {
      const range = document.createRange();
      range.selectNodeContents(block.element);
      const selection = document.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
      const html =
        rule.kind === 'fence'
          ? `<pre><code${rule.info ? ` class="language-${escapeAttribute(rule.info)}"` : ''}><br></code></pre>`
          : '<hr><p><br></p>';
      return Number(exec('insertHTML', html));
    });
    return true;
  }

  // Backspace with the caret at the start of a list item lifts the item.
  beforeBackspace(): boolean {
    if (this.groups.busy) return false;
    const item = itemAtCaret(this.surface);
    if (!item || !caretAtItemStart(item)) return false;
    return this.listKey(item, 'lift');
  }

  // Tab and Shift+Tab in a list item. Elsewhere the key keeps its role.
  tab(outdent: boolean): boolean {
    const item = itemAtCaret(this.surface);
    if (!item) return false;
    this.listKey(item, outdent ? 'outdent' : 'indent');
    // In a list the key never leaves it, even where the item cannot move.
    return true;
  }

  private listKey(item: HTMLElement, key: ListKey): boolean {
    const journal = this.groups.run(() => runListKey(item, key));
    if (!journal) return false;
    this.groups.record({ steps: 0, undo: () => journal.undo(), redo: () => journal.redo() });
    return true;
  }

  private apply(rule: () => number): void {
    const before = this.bookmark();
    const restored = this.unchanged();
    const steps = this.groups.run(rule);
    if (steps > 0) this.groups.record({ steps, before, caret: this.bookmark(), restored });
  }

  // Whether the caret's block is back as it is now: the same kind of
  // element, with the same text, in the same place (found by its place: one
  // engine's undo puts back copies of the nodes rather than the nodes).
  private unchanged(): () => boolean {
    const caret = caretIn(this.surface);
    if (!caret) return () => false;
    const block = closestBelow(caret.startContainer, this.surface, blockNames) ?? this.surface;
    const path = pathTo(this.surface, block);
    const name = block.nodeName;
    const text = block.textContent;
    return () => {
      const now = nodeAt(this.surface, path);
      return now !== null && now.nodeName === name && now.textContent === text;
    };
  }

  // The caret as its block's place and a count of characters into it, found
  // again after an undo or a redo (which may have put back copies of the
  // nodes, and the engine's caret in a neighbouring block).
  private bookmark(): () => [Node, number] | null {
    const caret = caretIn(this.surface);
    if (!caret) return () => null;
    const block = closestBelow(caret.startContainer, this.surface, blockNames) ?? this.surface;
    const path = pathTo(this.surface, block);
    const offset = textBefore(block, caret).length;
    return () => {
      const now = nodeAt(this.surface, path);
      if (!now) return null;
      if (offset === 0) return [now, 0];
      const range = leadingRange(now as HTMLElement, offset);
      return range ? [range.endContainer, range.endOffset] : null;
    };
  }
}

// Removes the selected marker.
function removeSelected(): boolean {
  return exec('delete');
}

function escapeAttribute(value: string): string {
  return value.replace(/[^\w+#.-]/g, '');
}
