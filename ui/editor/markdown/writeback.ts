// HTML back to Markdown: how Visual edits, pasted HTML and imported pages
// become document text. Built on turndown with its GitHub rules, plus rules
// of our own that keep what plain Markdown cannot say (coloured text, sized
// images) as inline HTML that renderMarkdown gives back unchanged, and rules
// that keep content the stock rules would lose.
import TurndownService from 'turndown';
import { gfm } from '@joplin/turndown-plugin-gfm';
import { HELD_ADDRESS, restoreAddresses, withAddresses } from './heldAddress';

const ZERO_WIDTH_SPACE = /\u200B/g;

function escapeAttribute(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function hasText(value: string | null): value is string {
  return value !== null && value !== '';
}

const styleWidth = /width\s*:/i;
const stylePixelWidth = /width\s*:\s*([\d.]+)px/i;

function imageWidth(img: HTMLElement): string {
  const width = img.getAttribute('width');
  if (hasText(width)) return width;
  const match = stylePixelWidth.exec(img.getAttribute('style') ?? '');
  if (!match) return '';
  const pixels = Math.round(parseFloat(match[1]));
  return Number.isFinite(pixels) ? String(pixels) : '';
}

function isHeadingRow(row: HTMLTableRowElement): boolean {
  const parent = row.parentNode;
  if (!parent) return false;
  if (parent.nodeName === 'THEAD') return true;
  const cells = Array.from(row.children);
  return cells.length > 0 && cells.every((cell) => cell.nodeName === 'TH');
}

// A pipe table can only hold a heading row and inline cells; anything else
// stays the HTML it is.
function tableNeedsHtml(table: HTMLTableElement): boolean {
  const first = table.rows[0];
  if (!first || !isHeadingRow(first)) return true;
  return table.querySelector('ul,ol,h1,h2,h3,h4,h5,h6,hr,blockquote,pre,table,p + p') !== null;
}

const alignMarks: Record<string, string> = { left: ':--', right: '--:', center: ':-:' };

// "| a | b |": a pipe and a space open the row, a space and a pipe close
// every cell. A cell is one line, and its pipes are not column breaks.
function pipeCell(content: string, first: boolean): string {
  const text = content.trim().replace(/\n+/g, '<br>').replace(/\|/g, '\\|');
  return (first ? '| ' : ' ') + text + ' |';
}

function neighbourText(node: Node, side: 'previous' | 'next'): string {
  for (let at: Node | null = node; at; at = at.parentNode) {
    const sibling = side === 'previous' ? at.previousSibling : at.nextSibling;
    if (sibling) return sibling.textContent ?? '';
    if (at.parentNode && /^(P|LI|H[1-6]|TD|TH|BLOCKQUOTE|DIV)$/.test(at.parentNode.nodeName)) return '';
  }
  return '';
}

// "**POSIX.**Compared" is no emphasis in Markdown: a delimiter between
// punctuation and a letter does not close (or open). There the element stays
// inline HTML, whose content is still read as Markdown.
function delimited(content: string, node: Node, delimiter: string, tag: string): string {
  if (!content.trim()) return '';
  const startsPunct = /^[\p{P}\p{S}]/u.test(content);
  const endsPunct = /[\p{P}\p{S}]$/u.test(content);
  const wordBefore = /[\p{L}\p{N}]$/u.test(neighbourText(node, 'previous'));
  const wordAfter = /^[\p{L}\p{N}]/u.test(neighbourText(node, 'next'));
  if ((endsPunct && wordAfter) || (startsPunct && wordBefore)) return `<${tag}>${content}</${tag}>`;
  return delimiter + content + delimiter;
}

function isBlankText(node: Node | null): boolean {
  return node !== null && node.nodeType === Node.TEXT_NODE && !(node.nodeValue ?? '').trim();
}

function firstMeaningfulChild(parent: Node): Node | null {
  let child = parent.firstChild;
  while (child && isBlankText(child)) child = child.nextSibling;
  return child;
}

// A task marker belongs to the start of an item: directly in the `li`, or
// opening the item's first paragraph (lists with blank lines between items).
function isTaskCheckbox(node: HTMLElement): boolean {
  if (node.nodeName !== 'INPUT' || node.getAttribute('type')?.toLowerCase() !== 'checkbox') return false;
  const parent = node.parentNode;
  if (!parent) return false;
  if (parent.nodeName === 'LI') return true;
  const grandparent = parent.parentNode;
  return (
    grandparent !== null &&
    grandparent.nodeName === 'LI' &&
    ['P', 'SPAN', 'LABEL'].includes(parent.nodeName) &&
    firstMeaningfulChild(parent) === node &&
    firstMeaningfulChild(grandparent) === parent
  );
}

// A run of the fence's character that opens a line, indented or not, would
// close a fence of the same length or shorter.
function fenceFor(code: string, written = '```'): string {
  const mark = written.startsWith('~') ? '~' : '`';
  let size = Math.max(3, written.length);
  const runs = mark === '~' ? /^[ \t]*(~{3,})/gm : /^[ \t]*(`{3,})/gm;
  for (const match of code.matchAll(runs)) {
    size = Math.max(size, match[1].length + 1);
  }
  return mark.repeat(size);
}

// The exact source a rendered element keeps (a formula, a note mark, front
// matter, a diagram), when it is one.
function keptSource(node: Node): string | null {
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const element = node as HTMLElement;
  if (!/\bvlx-(math|fnref|frontmatter|diagram)\b/.test(element.className)) return null;
  return element.getAttribute('data-vlx-raw');
}

function buildConverter(): TurndownService {
  const service = new TurndownService({
    headingStyle: 'atx',
    codeBlockStyle: 'fenced',
    bulletListMarker: '-',
    emDelimiter: '*',
    hr: '---',
  });
  service.use(gfm);

  // What a page holds outside its body, and script and style sheets, are
  // never document text (pasted and imported HTML carries them).
  service.remove((node) =>
    ['HEAD', 'TITLE', 'SCRIPT', 'STYLE', 'TEMPLATE', 'NOSCRIPT'].includes(node.nodeName),
  );

  // Text that would open a tag on the next rendering stays text.
  const escapeMarkdown = service.escape.bind(service);
  service.escape = (text: string) => escapeMarkdown(text).replace(/<(?=[A-Za-z/!?])/g, '\\<');

  service.addRule('strikethrough', {
    filter: (node) => ['DEL', 'S', 'STRIKE'].includes(node.nodeName),
    replacement: (content) => '~' + content + '~',
  });
  service.addRule('strong', {
    filter: ['strong', 'b'],
    replacement: (content, node) => delimited(content, node, '**', 'strong'),
  });
  service.addRule('emphasis', {
    filter: ['em', 'i'],
    replacement: (content, node) => delimited(content, node, '*', 'em'),
  });
  service.addRule('taskListItems', {
    filter: (node) => isTaskCheckbox(node),
    replacement: (_content, node) => {
      const marker = (node as HTMLElement).hasAttribute('checked') ? '[x]' : '[ ]';
      // Rendered items already hold the space after the box as text.
      const next = node.nextSibling;
      const spaced = next !== null && next.nodeType === Node.TEXT_NODE && /^\s/.test(next.nodeValue ?? '');
      return spaced ? marker : marker + ' ';
    },
  });
  service.addRule('tableCell', {
    filter: ['th', 'td'],
    replacement: (content, node) => pipeCell(content, node.parentNode?.firstElementChild === node),
  });
  service.addRule('tableRow', {
    filter: 'tr',
    replacement: (content, node) => {
      const row = node as HTMLTableRowElement;
      if (!isHeadingRow(row)) return '\n' + content;
      const separator = Array.from(row.cells)
        .map((cell, index) =>
          pipeCell(alignMarks[cell.getAttribute('align')?.toLowerCase() ?? ''] ?? '---', index === 0),
        )
        .join('');
      return '\n' + content + '\n' + separator;
    },
  });
  service.addRule('table', {
    filter: 'table',
    replacement: (content) => '\n\n' + content.replace(/\n+/g, '\n').trim() + '\n\n',
  });
  service.addRule('fencedCodeBlock', {
    filter: (node) =>
      node.nodeName === 'PRE' && node.firstChild !== null && node.firstChild.nodeName === 'CODE',
    replacement: (_content, node) => {
      const pre = node as HTMLElement;
      const code = node.firstChild as HTMLElement;
      const written = pre.getAttribute('data-vlx-fence');
      const info =
        pre.getAttribute('data-vlx-info') ??
        /language-(\S+)/.exec(code.getAttribute('class') ?? '')?.[1] ??
        '';
      const text = codeText(code).replace(/\n$/, '');
      // An indented block stays indented (when it has text and no info).
      if (written === '' && text.trim() !== '') {
        return '\n\n' + text.replace(/^(?=.)/gm, '    ') + '\n\n';
      }
      const fence = fenceFor(text, written || '```');
      return '\n\n' + fence + info + '\n' + text + '\n' + fence + '\n\n';
    },
  });
  service.addRule('htmlTable', {
    filter: (node) => node.nodeName === 'TABLE' && tableNeedsHtml(node as HTMLTableElement),
    replacement: (_content, node) =>
      // A blank line would end the HTML block early.
      '\n\n' + (node as HTMLElement).outerHTML.replace(/\n[ \t]*(?=\n)/g, '') + '\n\n',
  });
  service.addRule('heading', {
    filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
    replacement: (content, node) => {
      // A heading is one line: a line break inside it stays an inline `br`
      // instead of ending the heading and starting a paragraph.
      const level = Number(node.nodeName.charAt(1));
      const line = content.trim().replace(/[ \t]*\n+[ \t]*/g, '<br>');
      return '\n\n' + '#'.repeat(level) + ' ' + line + '\n\n';
    },
  });

  // What a rendered element keeps as its source is written back as it was.
  service.addRule('keptSource', {
    filter: (node) => keptSource(node) !== null,
    replacement: (_content, node) => {
      const source = keptSource(node) ?? '';
      return node.nodeName === 'DIV' ? '\n\n' + source + '\n\n' : source;
    },
  });
  service.addRule('skipped', {
    filter: (node) =>
      node.nodeType === Node.ELEMENT_NODE && (node as HTMLElement).hasAttribute('data-vlx-skip'),
    replacement: () => '',
  });
  service.addRule('footnote', {
    filter: (node) => node.nodeName === 'DIV' && (node as HTMLElement).hasAttribute('data-vlx-note'),
    replacement: (content, node) => {
      const label = (node as HTMLElement).getAttribute('data-vlx-note') ?? '';
      const body = content.trim().replace(/\n(?=.)/g, '\n    ');
      return `\n\n[^${label}]: ${body}\n\n`;
    },
  });

  service.addRule('styledSpan', {
    filter: (node) => node.nodeName === 'SPAN' && hasText(node.getAttribute('style')),
    replacement: (content, node) =>
      `<span style="${escapeAttribute((node as HTMLElement).getAttribute('style') ?? '')}">${content}</span>`,
  });
  service.addRule('fontColor', {
    filter: (node) => node.nodeName === 'FONT' && hasText(node.getAttribute('color')),
    replacement: (content, node) =>
      `<span style="color:${escapeAttribute((node as HTMLElement).getAttribute('color') ?? '')}">${content}</span>`,
  });
  service.addRule('sizedImage', {
    filter: (node) =>
      node.nodeName === 'IMG' &&
      (hasText(node.getAttribute('width')) || styleWidth.test(node.getAttribute('style') ?? '')),
    replacement: (_content, node) => {
      const img = node as HTMLElement;
      const src = escapeAttribute(img.getAttribute('src') ?? '');
      const alt = escapeAttribute(img.getAttribute('alt') ?? '');
      const width = imageWidth(img);
      return `<img src="${src}" alt="${alt}"${width ? ` width="${escapeAttribute(width)}"` : ''}>`;
    },
  });
  return service;
}

let converter: TurndownService | null = null;

export function toMarkdown(html: string | HTMLElement): string {
  converter ??= buildConverter();
  // Rendered pictures hold a relative address aside (render.ts); the text
  // gets it back as written.
  if (typeof html === 'string') return converter.turndown(withAddresses(html));
  if (!html.querySelector(`img[${HELD_ADDRESS}]`)) return converter.turndown(html);
  const copy = html.cloneNode(true) as HTMLElement;
  restoreAddresses(copy);
  return converter.turndown(copy);
}

function declarationName(declaration: string): string {
  return declaration.split(':')[0].trim().toLowerCase();
}

const transparent = new Set(['', 'transparent', 'rgba(0, 0, 0, 0)']);

// An element's background as it shows now and, while a transition runs on it
// (the stage fades when the page theme changes), as it will settle.
function backgrounds(element: Element): string[] {
  const now = getComputedStyle(element).backgroundColor;
  const fading = element
    .getAnimations?.()
    .find((a) => a instanceof CSSTransition && a.transitionProperty === 'background-color');
  const settled =
    fading && fading.effect instanceof KeyframeEffect ? fading.effect.getKeyframes().at(-1) : undefined;
  return typeof settled?.backgroundColor === 'string' ? [now, settled.backgroundColor] : [now];
}

// The colours showing behind an element: the first background among its
// ancestors that is not transparent.
function backdrop(element: Element | null): string[] {
  for (let at = element; at; at = at.parentElement) {
    const colours = backgrounds(at);
    if (!transparent.has(colours[0]) || colours.length > 1) return colours;
  }
  return [];
}

// Colours a span only restates. When an engine's list or block command moves
// text, it may wrap the text in a span holding the background in effect
// there (the stage's page colour), sometimes with the inherited text colour.
// The user's commands never make a background, so a background equal to what
// already shows behind the span marks such a span; neither colour changes
// anything on screen, and neither is part of the document. A coloured span of
// the user's own (a colour and no background) is never touched.
export function restatedColours(span: HTMLElement): string[] {
  const parent = span.parentElement;
  if (!span.style.backgroundColor || !parent) return [];
  const own = getComputedStyle(span);
  if (transparent.has(own.backgroundColor) || !backdrop(parent).includes(own.backgroundColor)) return [];
  const names = ['background-color', 'background'];
  if (span.style.color && own.color === getComputedStyle(parent).color) names.push('color');
  return names;
}

// Unwraps, in the live surface, the spans that only restate colours, so the
// page theme can change under them. Returns whether it changed anything.
export function dropRestatedSpans(surface: HTMLElement): boolean {
  let changed = false;
  for (const span of Array.from(surface.querySelectorAll<HTMLElement>('span[style]'))) {
    const names = restatedColours(span);
    if (!names.length) continue;
    for (const name of names) span.style.removeProperty(name);
    if (!span.getAttribute('style')?.trim()) span.replaceWith(...Array.from(span.childNodes));
    changed = true;
  }
  return changed;
}

// The Visual surface as the HTML to convert: a copy, so the caret and the
// zero-width anchors of the live surface stay where they are.
export function cleanSurface(surface: HTMLElement): string {
  return cleanNodes(Array.from(surface.childNodes));
}

// The same for some of the surface's top-level nodes.
export function cleanNodes(nodes: Node[]): string {
  const copy = (nodes[0]?.ownerDocument ?? document).createElement('div');
  for (const node of nodes) {
    const clone = node.cloneNode(true);
    // Ticking a box changes its state, not its attribute; the serialised
    // HTML only carries the attribute.
    const live = node.nodeType === Node.ELEMENT_NODE ? (node as Element).querySelectorAll('input') : [];
    const boxes = clone.nodeType === Node.ELEMENT_NODE ? (clone as Element).querySelectorAll('input') : [];
    boxes.forEach((box, i) => {
      const state = live[i] as HTMLInputElement | undefined;
      if (state && /^checkbox$/i.test(box.getAttribute('type') ?? ''))
        box.toggleAttribute('checked', state.checked);
    });
    copy.appendChild(clone);
  }
  const liveSpans = nodes.flatMap((node) =>
    node.nodeType === Node.ELEMENT_NODE ? Array.from((node as Element).querySelectorAll('span[style]')) : [],
  );
  Array.from(copy.querySelectorAll('span[style]')).forEach((span, i) => {
    const live = liveSpans[i];
    const restated = live instanceof HTMLElement ? restatedColours(live) : [];
    const declarations = (span.getAttribute('style') ?? '').split(';');
    // WebKit's editing commands carry the application's own styles along as
    // spans (`font-family: var(--font)`); those are no part of the document.
    const engine = (declaration: string) =>
      /var\(--/.test(declaration) || restated.includes(declarationName(declaration));
    // A style the engine did not touch is written exactly as it stands.
    if (!declarations.some(engine)) return;
    const kept = declarations.filter((declaration) => declaration.trim() && !engine(declaration));
    if (kept.length) span.setAttribute('style', kept.join(';').trim());
    else span.replaceWith(...Array.from(span.childNodes));
  });
  for (const code of Array.from(copy.querySelectorAll('code'))) {
    // In a block the lines typed with Enter are kept as lines.
    const block = code.parentElement?.nodeName === 'PRE';
    const text = (block ? codeText(code) : (code.textContent ?? '')).replace(ZERO_WIDTH_SPACE, '');
    const empty = block ? text.replace(/\n$/, '') === '' : text === '';
    if (empty) code.remove();
    else code.textContent = text;
  }
  // The browser keeps typed spaces visible with no-break spaces; they are
  // plain spaces in the text.
  return copy.innerHTML.replace(ZERO_WIDTH_SPACE, '').replace(/&nbsp;|\u00A0/g, ' ');
}

export function surfaceToMarkdown(surface: HTMLElement): string {
  return toMarkdown(cleanSurface(surface));
}

// The text of a code block as it shows: Enter typed in it makes a `br` in one
// engine (a `div` a line in another) rather than a line break in the text,
// and those lines are lines of the code.
function codeText(code: Node): string {
  let text = '';
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 3) text += (child as Text).data;
      else if (child.nodeName === 'BR') text += '\n';
      else {
        if ((child.nodeName === 'DIV' || child.nodeName === 'P') && text !== '' && !text.endsWith('\n'))
          text += '\n';
        walk(child);
      }
    }
  };
  walk(code);
  return text;
}
