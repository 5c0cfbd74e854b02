// The Visual lens's commands: the browser's editing commands on the surface,
// plus the few shapes it has no command for (inline code with its caret
// anchors, task lists, leaving a quote, removing a colour).
import type { ActiveMarks } from '../../workspace/store';
import type { ListKind, VisualWay } from './formatCommands';

const ZWSP = '\u200B';

function exec(command: string, value?: string): void {
  document.execCommand(command, false, value);
}

// An editing command of the engine's where a refusal is no error: whether it
// acted.
export function tryExec(command: string, value?: string): boolean {
  try {
    return document.execCommand(command, false, value);
  } catch {
    return false;
  }
}

export function setStyleWithCss(on: boolean): void {
  try {
    document.execCommand('styleWithCSS', false, String(on));
  } catch {
    // Older engines reject the option; their default markup is fine.
  }
}

export function selectionInside(surface: HTMLElement): Selection | null {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  return selection.anchorNode && surface.contains(selection.anchorNode) ? selection : null;
}

function closest(node: Node | null, surface: HTMLElement, name: string): HTMLElement | null {
  for (let at = node; at && at !== surface; at = at.parentNode) {
    if (at.nodeName === name) return at as HTMLElement;
  }
  return null;
}

function placeCaret(node: Node, offset: number): void {
  const selection = document.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

// Pictures inserted from files or from the dialog stand in a paragraph of
// their own at the caret: before, between or after the text of the block
// the caret is in. Pictures sit in the line like words (a row of badges), so
// a screenshot put at the end of a sentence would otherwise join it. In code
// and table cells they go in at the caret as they are.
export function insertPictureBlock(surface: HTMLElement, html: string): void {
  const selection = selectionInside(surface);
  if (selection && !selection.isCollapsed) tryExec('delete');
  const range = selection && selection.rangeCount ? selection.getRangeAt(0) : null;
  const block = range ? textBlock(range.startContainer, surface) : null;
  if (range && block && visibleText(block.textContent ?? '')) {
    const before = document.createRange();
    before.selectNodeContents(block);
    before.setEnd(range.startContainer, range.startOffset);
    const after = document.createRange();
    after.selectNodeContents(block);
    after.setStart(range.startContainer, range.startOffset);
    const atEnd = !visibleText(after.toString());
    // New blocks are paragraphs (after a heading the engine makes a div).
    const separator = document.queryCommandValue('defaultParagraphSeparator');
    tryExec('defaultParagraphSeparator', 'p');
    // The text after the caret moves to a block of its own...
    if (visibleText(before.toString())) tryExec('insertParagraph');
    // ...and a new empty block before it takes the pictures.
    if (!atEnd) {
      tryExec('insertParagraph');
      selection!.modify('move', 'backward', 'character');
    }
    if (separator) tryExec('defaultParagraphSeparator', separator);
  }
  tryExec('insertHTML', html);
  // WebKit keeps the empty block's line-break placeholder after the
  // pictures; it would show as a blank line under them.
  const caret = selectionInside(surface)?.anchorNode;
  const holder = caret ? textBlock(caret, surface) : null;
  const last = holder?.lastChild;
  if (last?.nodeName === 'BR' && last.previousSibling?.nodeName === 'IMG') last.remove();
}

function visibleText(text: string): boolean {
  return text.replace(/[\u200B\s]/g, '') !== '';
}

function textBlock(node: Node | null, surface: HTMLElement): HTMLElement | null {
  for (let at = node; at && at !== surface; at = at.parentNode) {
    if (/^(PRE|TD|TH)$/.test(at.nodeName)) return null;
    if (/^(P|H[1-6]|LI)$/.test(at.nodeName)) return at as HTMLElement;
  }
  return null;
}

// Block commands need a block to work on.
export function ensureBlock(surface: HTMLElement): void {
  if (surface.querySelector('p,h1,h2,h3,h4,h5,h6,ul,ol,blockquote,pre,li,table')) return;
  const paragraph = document.createElement('p');
  if (surface.childNodes.length === 0) paragraph.appendChild(document.createElement('br'));
  else while (surface.firstChild) paragraph.appendChild(surface.firstChild);
  surface.appendChild(paragraph);
  placeCaret(paragraph, paragraph.childNodes.length);
}

export function inlineCode(surface: HTMLElement): void {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  if (!range.collapsed) {
    // Built in the DOM rather than through insertHTML: WebKit's insertion
    // turns a `code` element into a span carrying its computed style.
    const code = document.createElement('code');
    code.appendChild(range.extractContents());
    range.insertNode(code);
    const after = document.createRange();
    after.selectNodeContents(code);
    selection.removeAllRanges();
    selection.addRange(after);
    return;
  }
  const code = closest(range.startContainer, surface, 'CODE');
  const anchor = document.createTextNode(ZWSP);
  if (code) {
    // Typing continues after the code span.
    code.after(anchor);
    placeCaret(anchor, 1);
    return;
  }
  const fresh = document.createElement('code');
  fresh.appendChild(anchor);
  range.insertNode(fresh);
  placeCaret(anchor, 1);
}

function nearestList(surface: HTMLElement): HTMLElement | null {
  return closest(document.getSelection()?.anchorNode ?? null, surface, 'UL');
}

function isTaskList(list: HTMLElement | null): boolean {
  return list !== null && list.classList.contains('contains-task-list');
}

function untask(list: HTMLElement): void {
  list.classList.remove('contains-task-list');
  if (!list.classList.length) list.removeAttribute('class');
  for (const item of Array.from(list.querySelectorAll('li'))) {
    item.classList.remove('task-list-item');
    if (!item.classList.length) item.removeAttribute('class');
    item.querySelector('input[type="checkbox"]')?.remove();
  }
}

export function listCommand(surface: HTMLElement, variant: ListKind): void {
  let list = nearestList(surface);
  if (variant === 'task') {
    if (isTaskList(list)) {
      untask(list!);
      return;
    }
    if (!list) {
      exec('insertUnorderedList');
      list = nearestList(surface);
    }
    if (!list) return;
    list.classList.add('contains-task-list');
    for (const item of Array.from(list.querySelectorAll('li'))) {
      item.classList.add('task-list-item');
      if (!item.querySelector('input[type="checkbox"]')) {
        const box = document.createElement('input');
        box.type = 'checkbox';
        item.insertBefore(box, item.firstChild);
      }
    }
    return;
  }
  if (isTaskList(list)) {
    untask(list!);
    if (variant === 'number') exec('insertOrderedList');
    return;
  }
  exec(variant === 'bullet' ? 'insertUnorderedList' : 'insertOrderedList');
}

export function quoteCommand(surface: HTMLElement): void {
  const inQuote = closest(document.getSelection()?.anchorNode ?? null, surface, 'BLOCKQUOTE');
  exec('formatBlock', inQuote ? 'p' : 'blockquote');
}

// Enter on an empty line of a quote leaves the quote. Returns whether it
// handled the key.
// ArrowDown on the last line of a code block that ends the document, or
// ArrowRight at its very end: nothing follows the block for the caret to go
// to, so a paragraph is made after it and the caret goes there. Without it a
// writer who typed a fence at the end had no way out of the block.
export function leaveCodeAtEnd(surface: HTMLElement, down: boolean): boolean {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const pre = closest(selection.anchorNode, surface, 'PRE');
  if (!pre) return false;
  let top: HTMLElement = pre;
  while (top.parentElement && top.parentElement !== surface && !top.parentElement.classList.contains('sheet'))
    top = top.parentElement;
  const container = top.parentElement;
  if (!container || top.nextElementSibling || (container !== surface && container.nextElementSibling))
    return false;
  const after = document.createRange();
  after.selectNodeContents(pre);
  after.setStart(selection.anchorNode!, selection.anchorOffset);
  const rest = after.toString().replace(/\n$/, '');
  if (down ? rest.includes('\n') : rest !== '') return false;
  const paragraph = document.createElement('p');
  paragraph.appendChild(document.createElement('br'));
  top.after(paragraph);
  placeCaret(paragraph, 0);
  return true;
}

export function leaveQuote(surface: HTMLElement): boolean {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.isCollapsed) return false;
  const quote = closest(selection.anchorNode, surface, 'BLOCKQUOTE');
  if (!quote) return false;
  let line: Node = selection.anchorNode!;
  while (line.parentNode && line.parentNode !== quote) line = line.parentNode;
  if (line === quote || !line.parentNode) line = quote;
  if ((line.textContent ?? '').trim() !== '') return false;
  if (line !== quote) line.parentNode?.removeChild(line);
  const paragraph = document.createElement('p');
  paragraph.appendChild(document.createElement('br'));
  quote.after(paragraph);
  if ((quote.textContent ?? '').trim() === '') quote.remove();
  placeCaret(paragraph, 0);
  return true;
}

// A command of the table's Visual column that edits the surface (the history
// and the insert dialog are the lens's own).
export function runVisual(way: VisualWay, surface: HTMLElement): void {
  if ('exec' in way) tryExec(way.exec, way.value);
  else if ('code' in way) inlineCode(surface);
  else if ('list' in way) listCommand(surface, way.list);
  else if ('quote' in way) quoteCommand(surface);
}

const colouredSpan = 'span[style*="color"]';

export function applyColour(surface: HTMLElement, colour: string): void {
  const selection = document.getSelection();
  const empty = !selection || selection.rangeCount === 0 || selection.isCollapsed;
  if (colour) {
    setStyleWithCss(true);
    exec('foreColor', colour);
    return;
  }
  if (empty) {
    // An explicit colour equal to the page's text colour.
    setStyleWithCss(true);
    exec('foreColor', getComputedStyle(surface).color);
    return;
  }
  const range = selection!.getRangeAt(0);
  let start: Node | null = range.commonAncestorContainer;
  if (start.nodeType === Node.TEXT_NODE) start = start.parentNode;
  const enclosing = start instanceof Element ? start.closest(colouredSpan) : null;
  const fragment = range.extractContents();
  for (const span of Array.from(fragment.querySelectorAll(colouredSpan)))
    span.replaceWith(...Array.from(span.childNodes));
  range.insertNode(fragment);
  if (enclosing && surface.contains(enclosing)) {
    (enclosing as HTMLElement).style.removeProperty('color');
    if (!enclosing.getAttribute('style')?.trim()) enclosing.replaceWith(...Array.from(enclosing.childNodes));
  }
}

const headings = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6']);

// Inside a heading the engine reports bold for the heading's own weight; only
// bold markup of the user's counts there.
function boldAt(node: Node | null, surface: HTMLElement): boolean {
  let heading = false;
  for (let at = node; at && at !== surface; at = at.parentNode) {
    if (at.nodeName === 'B' || at.nodeName === 'STRONG') return true;
    if (headings.has(at.nodeName)) heading = true;
  }
  return !heading && document.queryCommandState('bold');
}

export function readMarks(surface: HTMLElement): ActiveMarks {
  const anchor = document.getSelection()?.anchorNode ?? null;
  const code = closest(anchor, surface, 'CODE') !== null;
  try {
    return {
      bold: boldAt(anchor, surface),
      italic: document.queryCommandState('italic'),
      code,
      block: document.queryCommandValue('formatBlock').toLowerCase() || 'p',
    };
  } catch {
    return { bold: false, italic: false, code, block: 'p' };
  }
}
