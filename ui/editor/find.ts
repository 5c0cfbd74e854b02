// Searching the document: every occurrence of a query in the Raw text or in
// the joined text of the Visual surface, with letter case, whole words and
// regular expressions as the user chooses, and what a replacement makes of
// each occurrence.
export interface TextMap {
  nodes: Text[];
  starts: number[];
  text: string;
  // Offsets in `text` where the text of a new block begins (after the first):
  // the joined text has no separator there, yet a word ends at each of them.
  breaks: number[];
  // The nodes those blocks begin with, by index.
  breakNodes: number[];
}

export interface FindOptions {
  matchCase: boolean;
  wholeWord: boolean;
  regex: boolean;
}

export const defaultFindOptions: FindOptions = { matchCase: false, wholeWord: false, regex: false };

export interface Match {
  start: number;
  end: number;
  // The groups of a regular expression, for `$1` in a replacement.
  groups?: (string | undefined)[];
  named?: Record<string, string | undefined>;
}

export type Compiled = { pattern: RegExp; error?: undefined } | { pattern?: undefined; error: string };

// Only the characters that mean something outside a class: with the Unicode
// flag, escaping any other (`\-`) is an error.
const escapeRegex = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The query as an expression. A user's expression is read with Unicode
// semantics where it allows them ('.' then takes a whole astral character),
// and as the browser's older dialect where it does not (`\-`, a lone `{`),
// which many expressions written for other tools rely on.
export function compileQuery(query: string, options: FindOptions): Compiled {
  const flags = 'gm' + (options.matchCase ? '' : 'i');
  if (!options.regex) return { pattern: new RegExp(escapeRegex(query), flags + 'u') };
  try {
    return { pattern: new RegExp(query, flags + 'u') };
  } catch {
    try {
      return { pattern: new RegExp(query, flags) };
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      // The engines' messages repeat the expression; the bar shows it already.
      return { error: message.replace(/^Invalid regular expression: \/.*\/[a-z]*: /s, '') || message };
    }
  }
}

const wordChar = /[\p{L}\p{N}\p{M}_]/u;

function codePointBefore(text: string, at: number): string {
  if (at <= 0) return '';
  const low = text.charCodeAt(at - 1);
  if (at >= 2 && low >= 0xdc00 && low <= 0xdfff) {
    const high = text.charCodeAt(at - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(at - 2, at);
  }
  return text[at - 1];
}

function codePointAt(text: string, at: number): string {
  if (at >= text.length) return '';
  return String.fromCodePoint(text.codePointAt(at)!);
}

function hasBreak(breaks: readonly number[], at: number): boolean {
  let low = 0;
  let high = breaks.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (breaks[mid] === at) return true;
    if (breaks[mid] < at) low = mid + 1;
    else high = mid - 1;
  }
  return false;
}

// Whether [start, end) stands as whole words: no letter, digit or underscore
// joins it on either side, and a block's edge counts as a gap.
function isWhole(text: string, start: number, end: number, breaks: readonly number[]): boolean {
  const before = codePointBefore(text, start);
  const after = codePointAt(text, end);
  const openLeft = !before || hasBreak(breaks, start) || !wordChar.test(before);
  const openRight = !after || hasBreak(breaks, end) || !wordChar.test(after);
  return openLeft && openRight;
}

// Whether [start, end) runs over the edge between two blocks.
export function crossesBreak(breaks: readonly number[], start: number, end: number): boolean {
  let low = 0;
  let high = breaks.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (breaks[mid] <= start) low = mid + 1;
    else high = mid - 1;
  }
  return low < breaks.length && breaks[low] < end;
}

// Every occurrence, in order, none overlapping the one before. An expression
// may match the empty string (`^` to prefix every line); the search then
// moves on by one character.
export function findMatches(
  text: string,
  pattern: RegExp,
  options: FindOptions,
  breaks: readonly number[] = [],
): Match[] {
  const hits: Match[] = [];
  const re = new RegExp(pattern.source, pattern.flags.includes('g') ? pattern.flags : pattern.flags + 'g');
  const unicode = re.flags.includes('u');
  const keepGroups = options.regex;
  re.lastIndex = 0;
  for (let found = re.exec(text); found; found = re.exec(text)) {
    const start = found.index;
    const end = start + found[0].length;
    if (options.wholeWord && !isWhole(text, start, end, breaks)) {
      // A shorter or later occurrence may still stand alone.
      re.lastIndex = start + 1;
    } else {
      const match: Match = { start, end };
      if (keepGroups && found.length > 1) match.groups = found.slice(1);
      if (keepGroups && found.groups) match.named = { ...found.groups };
      hits.push(match);
    }
    if (found[0].length === 0) {
      const step = unicode && (text.codePointAt(start) ?? 0) > 0xffff ? 2 : 1;
      re.lastIndex = Math.max(re.lastIndex, start + step);
    }
    if (re.lastIndex > text.length) break;
  }
  return hits;
}

// The text a replacement puts in place of one occurrence. Only an expression
// reads `$1`, `$<name>`, `$&` and `$$` as the browser's own replace does; a
// plain query takes the replacement word for word.
// With an expression, `\n` and `\t` in the replacement are a line break and a
// tab (the replacement field takes one line), and `\\` a backslash.
export function expandReplacement(template: string, text: string, match: Match, regex: boolean): string {
  if (!regex || !/[$\\]/.test(template)) return template;
  const groups = match.groups ?? [];
  const escapes: Record<string, string> = { n: '\n', t: '\t', '\\': '\\' };
  const pattern = /\\([nt\\])|\$(\$|&|`|'|<([^>]*)>|(\d{1,2}))/g;
  return template.replace(
    pattern,
    (whole, escape?: string, token?: string, name?: string, digits?: string) => {
      if (escape !== undefined) return escapes[escape];
      if (token === '$') return '$';
      if (token === '&') return text.slice(match.start, match.end);
      if (token === '`') return text.slice(0, match.start);
      if (token === "'") return text.slice(match.end);
      if (name !== undefined) {
        if (!match.named) return whole;
        return match.named[name] ?? '';
      }
      if (digits !== undefined) {
        // `$12` is group 12 when there is one, else group 1 and a "2".
        const two = Number(digits);
        if (digits.length === 2 && two >= 1 && two <= groups.length) return groups[two - 1] ?? '';
        const one = Number(digits[0]);
        if (one >= 1 && one <= groups.length) return (groups[one - 1] ?? '') + digits.slice(1);
        return whole;
      }
      return whole;
    },
  );
}

const blockContainers = new Set([
  'UL',
  'OL',
  'LI',
  'BLOCKQUOTE',
  'TABLE',
  'THEAD',
  'TBODY',
  'TFOOT',
  'TR',
  'DETAILS',
]);

// The line breaks the renderer leaves between blocks are no text the reader
// sees: without them the end of one paragraph joins the start of the next.
function isLayoutBreak(node: Node, root: HTMLElement): boolean {
  const value = node.nodeValue ?? '';
  if (value.trim() !== '' || !value.includes('\n')) return false;
  const parent = node.parentNode;
  return parent === root || (parent !== null && blockContainers.has(parent.nodeName));
}

const blockSelector =
  'p,li,h1,h2,h3,h4,h5,h6,td,th,pre,blockquote,dt,dd,summary,figcaption,caption,div,section,details,table';

export function buildTextMap(root: HTMLElement): TextMap {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => (isLayoutBreak(node, root) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  const nodes: Text[] = [];
  const starts: number[] = [];
  const parts: string[] = [];
  const breakNodes: number[] = [];
  let offset = 0;
  let lastParent: Node | null = null;
  let lastBlock: Element | null = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    // Text nodes side by side share their block; only a new parent is looked up.
    const parent = node.parentNode;
    let block: Element | null = lastBlock;
    if (parent !== lastParent) {
      block = parent instanceof Element ? parent.closest(blockSelector) : null;
      if (block && !root.contains(block)) block = null;
      lastParent = parent;
    }
    if (nodes.length && block !== lastBlock) breakNodes.push(nodes.length);
    lastBlock = block;
    nodes.push(node as Text);
    starts.push(offset);
    parts.push(node.nodeValue ?? '');
    offset += (node.nodeValue ?? '').length;
  }
  return { nodes, starts, text: parts.join(''), breaks: breakOffsets(starts, breakNodes), breakNodes };
}

function breakOffsets(starts: number[], breakNodes: number[]): number[] {
  const breaks: number[] = [];
  for (const index of breakNodes) {
    const at = starts[index];
    if (at > 0 && breaks[breaks.length - 1] !== at) breaks.push(at);
  }
  return breaks;
}

// The map again after only the data of its nodes changed (a replacement):
// the same nodes and blocks, read again without walking the tree.
export function refreshTextMap(map: TextMap): TextMap {
  const starts: number[] = new Array<number>(map.nodes.length);
  const parts: string[] = new Array<string>(map.nodes.length);
  let offset = 0;
  map.nodes.forEach((node, i) => {
    starts[i] = offset;
    parts[i] = node.data;
    offset += node.data.length;
  });
  return {
    nodes: map.nodes,
    starts,
    text: parts.join(''),
    breaks: breakOffsets(starts, map.breakNodes),
    breakNodes: map.breakNodes,
  };
}

function nodeIndex(map: TextMap, offset: number): number {
  let low = 0;
  let high = map.starts.length - 1;
  let found = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (map.starts[mid] <= offset) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}

// The text node and the offset in it of a position in the joined text.
export function locate(map: TextMap, offset: number): [Text, number] | null {
  if (!map.nodes.length) return null;
  const found = nodeIndex(map, offset);
  if (found === -1) return [map.nodes[0], 0];
  const node = map.nodes[found];
  return [node, Math.min(offset - map.starts[found], node.length)];
}

// One change to the text of one node: [from, to) of its data becomes `text`.
export interface NodeEdit {
  node: Text;
  before: string;
  after: string;
}

// What replacing each [start, end) of the joined text with its text does to
// the text nodes: the new text goes where the occurrence begins, and what it
// covered in the following nodes is removed, so no element is added, removed
// or moved. `edits` must be in order and not overlap.
export function textNodeEdits(
  map: TextMap,
  edits: { start: number; end: number; text: string }[],
): NodeEdit[] {
  const pieces = new Map<number, { from: number; to: number; text: string }[]>();
  const add = (index: number, from: number, to: number, text: string) => {
    let list = pieces.get(index);
    if (!list) pieces.set(index, (list = []));
    list.push({ from, to, text });
  };
  for (const edit of edits) {
    let index = nodeIndex(map, edit.start);
    if (index === -1) continue;
    // An occurrence that begins at the very end of a node begins in the next.
    while (
      index + 1 < map.nodes.length &&
      edit.start - map.starts[index] >= map.nodes[index].length &&
      map.starts[index + 1] <= edit.start
    )
      index++;
    let first = true;
    for (let i = index; i < map.nodes.length; i++) {
      const start = map.starts[i];
      const length = map.nodes[i].length;
      if (!first && start >= edit.end) break;
      const from = Math.max(0, edit.start - start);
      const to = Math.min(length, edit.end - start);
      if (first) add(i, from, Math.max(from, to), edit.text);
      else if (to > from) add(i, from, to, '');
      first = false;
      if (start + length >= edit.end) break;
    }
  }
  const result: NodeEdit[] = [];
  for (const [index, list] of [...pieces].sort((a, b) => a[0] - b[0])) {
    const node = map.nodes[index];
    const before = node.data;
    let after = '';
    let at = 0;
    for (const piece of list) {
      after += before.slice(at, piece.from) + piece.text;
      at = piece.to;
    }
    after += before.slice(at);
    if (after !== before) result.push({ node, before, after });
  }
  return result;
}
