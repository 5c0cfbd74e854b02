// A replacement of words in the Visual lens, made in a block's Markdown
// source as well: thousands of occurrences then cost a pass of a few regular
// expressions over the source instead of a conversion of every block they
// touch. It is made only where it provably shows what the surface shows:
// each occurrence in the source stands where the reader sees it (the letters
// and digits of the block, read in order, are the same in both, and the
// occurrences sit at the same places among them), and both the occurrence and
// its replacement are plain words, which mean nothing to Markdown. Anything
// else (a word inside a link's address, an entity, a reference label, a
// replacement with punctuation) leaves the block to the conversion.
import { DIFF_DELETE, DIFF_EQUAL, DIFF_INSERT, diff_match_patch } from 'diff-match-patch';
import { findMatches, type FindOptions, type Match, type TextMap } from '../find';

export interface SourceReplacement {
  pattern: RegExp;
  options: FindOptions;
}

type Range = [number, number];

// Each pattern with a string it cannot match without: most blocks hold
// none, and the pattern is then not run over them.
type Pattern = [RegExp, string];

// Source the surface does not show as text.
const hidden: Pattern[] = [
  [/<!--[\s\S]*?-->/g, '<!--'],
  // Tags (their names and attributes).
  [
    /<[A-Za-z][A-Za-z0-9-]*(?:\s+[A-Za-z_:][\w.:-]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*\/?>/g,
    '<',
  ],
  [/<\/[A-Za-z][A-Za-z0-9-]*\s*>/g, '</'],
  // Images: the alternative text is no text of the surface.
  [/!\[[^\]\n]*\](?:\([^)\n]*\)|\[[^\]\n]*\])?/g, '!['],
  // A link's address and title, a reference's label.
  [/\]\([^)\n]*\)/g, ']('],
  [/\]\[[^\]\n]*\]/g, ']['],
  [/&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/g, '&'],
  // Definitions of links.
  [/^[ \t>]*\[[^\]\n]+\]:[^\n]*$/gm, ']:'],
  // Fence lines with their info string.
  [/^[ \t>]*(?:`{3,}|~{3,})[^\n]*$/gm, ''],
  // List markers (the numbers of an ordered list) and task boxes.
  [/^(?:[ \t>]*(?:[-*+]|[0-9]{1,9}[.)])(?=[ \t\r\n]|$)[ \t]*(?:\[[ xX]\](?=[ \t\r\n]))?)+/gm, ''],
];

// Text the surface shows but a replacement must not be made in as source:
// addresses (the text is the link's target too) and brackets that may be a
// reference to a definition by their own text.
const guarded: Pattern[] = [
  [/<[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>]*>/g, ':'],
  [/<[^\s<>@]+@[^\s<>]+>/g, '@'],
  [/(?:(?:https?|ftp):\/\/|www\.)[^\s<]*/gi, ''],
  // (From the start of a run only: trying every letter of a long word costs.)
  [/(?<![\p{L}\p{N}._%+-])[\p{L}\p{N}._%+-]+@[\p{L}\p{N}-]+(?:\.[\p{L}\p{N}-]+)+/gu, '@'],
  [/\[[^\]\n]*\](?!\(|\[[^\]\n]+\])/g, '['],
];

// Code, where the source is the text shown, markup and all: the body of a
// fenced block, and a code span.
const fencedCode = /^[ \t>]*(`{3,}|~{3,})[^\n]*\n[\s\S]*?(?:^[ \t>]*\1[`~]*[ \t]*$|(?![\s\S]))/gm;
const codeSpan = /(?<!`)(`+)(?!`)[\s\S]*?[^`]\1(?!`)/g;

function codeRanges(text: string): Range[] {
  const found: Range[] = [];
  // Spans are looked for outside fenced blocks, whose fences are backticks too.
  let outside = '';
  let at = 0;
  fencedCode.lastIndex = 0;
  for (let m = fencedCode.exec(text); m; m = fencedCode.exec(text)) {
    if (m[0].length === 0) {
      fencedCode.lastIndex++;
      continue;
    }
    found.push([m.index + m[0].indexOf('\n') + 1, m.index + m[0].length]);
    outside += text.slice(at, m.index) + ' '.repeat(m[0].length);
    at = m.index + m[0].length;
  }
  outside += text.slice(at);
  codeSpan.lastIndex = 0;
  for (let m = codeSpan.exec(outside); m; m = codeSpan.exec(outside))
    found.push([m.index + m[1].length, m.index + m[0].length]);
  return found.sort((x, y) => x[0] - y[0]);
}

// What the surface does not show of the source: `hidden` outside code.
function hiddenRanges(text: string): Range[] {
  const code = codeRanges(text);
  if (!code.length) return ranges(text, hidden);
  return ranges(text, hidden).filter(([start]) => !code.some(([from, to]) => start >= from && start < to));
}

function ranges(text: string, patterns: Pattern[]): Range[] {
  const found: Range[] = [];
  for (const [pattern, needs] of patterns) {
    if (!text.includes(needs)) continue;
    pattern.lastIndex = 0;
    for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
      if (m[0].length === 0) pattern.lastIndex++;
      else found.push([m.index, m.index + m[0].length]);
    }
  }
  found.sort((a, b) => a[0] - b[0]);
  const merged: Range[] = [];
  for (const range of found) {
    const last = merged.at(-1);
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}

const overlaps = (list: Range[], start: number, end: number) => {
  let low = 0;
  let high = list.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (list[mid][1] <= start) low = mid + 1;
    else if (list[mid][0] >= end) high = mid - 1;
    else return true;
  }
  return false;
};

const notWord = /[^\p{L}\p{N}\p{M}]+/gu;
// A word of letters and digits, with single spaces inside: nothing Markdown
// reads, and it leaves the characters on either side as it found them. A
// leading digit could start an ordered list.
const plainWord = /^[\p{L}\p{M}][\p{L}\p{N}\p{M}]*(?: [\p{L}\p{N}\p{M}]+)*$/u;

// The letters and digits of `text` outside `skip` (sorted), and how many of
// them come before each of `at` (ascending, outside `skip`).
function skeleton(text: string, skip: Range[], at: number[]): { letters: string; counts: number[] } {
  const parts: string[] = [];
  const counts: number[] = [];
  let total = 0;
  let from = 0;
  let next = 0;
  const take = (end: number) => {
    const part = text.slice(from, end).replace(notWord, '');
    parts.push(part);
    total += part.length;
    from = end;
  };
  for (const range of [...skip, [text.length, text.length] as Range]) {
    while (next < at.length && at[next] <= range[0]) {
      take(at[next++]);
      counts.push(total);
    }
    take(range[0]);
    from = Math.max(from, range[1]);
  }
  return { letters: parts.join(''), counts };
}

const differ = new diff_match_patch();
// Letters on either side of an occurrence that must read the same in the
// source and on the surface for the two to be taken as one.
const CONTEXT = 4;

interface Skeleton {
  letters: string;
  counts: number[];
}

// Which occurrence in the source (by index) stands where on the surface,
// by the number of letters before it there. The letters of both are lined up
// (the same where the source holds nothing the surface does not show, else a
// few runs apart); an occurrence in the source counts only where it and the
// letters around it fall in a run that both read alike.
function pair(source: Skeleton, surface: Skeleton, sizes: number[]): Map<number, number> {
  const paired = new Map<number, number>();
  if (source.letters === surface.letters) {
    source.counts.forEach((count, j) => paired.set(count, j));
    return paired;
  }
  const runs: { from: number; to: number; shift: number }[] = [];
  let a = 0;
  let b = 0;
  for (const [op, text] of differ.diff_main(source.letters, surface.letters, false)) {
    if (op === DIFF_EQUAL) runs.push({ from: a, to: a + text.length, shift: b - a });
    if (op !== DIFF_INSERT) a += text.length;
    if (op !== DIFF_DELETE) b += text.length;
  }
  const length = source.letters.length;
  let r = 0;
  source.counts.forEach((count, j) => {
    const low = Math.max(0, count - CONTEXT);
    const high = Math.min(length, count + sizes[j] + CONTEXT);
    while (r < runs.length && runs[r].to < high) r++;
    const run = runs[r];
    if (!run || run.from > low) return;
    // A block's edge must be the other's edge too.
    if (low === 0 && run.shift !== 0) return;
    if (high === length && high + run.shift !== surface.letters.length) return;
    paired.set(count + run.shift, j);
  });
  return paired;
}

// The block's new source, or null where the replacement cannot be made in it
// as words. `shown` is the block's text as the surface shows it; `matches`
// every occurrence in it (positions in `shown`) and `texts` what each becomes
// (null: it stays).
export function replaceInSource(
  source: string,
  shown: string,
  matches: readonly Match[],
  texts: readonly (string | null)[],
  search: SourceReplacement,
): string | null {
  if (!matches.length || matches.length !== texts.length) return null;
  for (let i = 0; i < matches.length; i++) {
    const text = texts[i];
    if (
      !plainWord.test(shown.slice(matches[i].start, matches[i].end)) ||
      (text !== null && !plainWord.test(text))
    )
      return null;
  }
  const skip = hiddenRanges(source);
  const guard = ranges(source, guarded);
  const found = findMatches(source, search.pattern, search.options).filter(
    (m) => !overlaps(skip, m.start, m.end) && !overlaps(guard, m.start, m.end),
  );
  const inSource = skeleton(
    source,
    skip,
    found.map((m) => m.start),
  );
  const onSurface = skeleton(
    shown,
    [],
    matches.map((m) => m.start),
  );
  const paired = pair(
    inSource,
    onSurface,
    found.map((m) => source.slice(m.start, m.end).replace(notWord, '').length),
  );
  const edits: { match: Match; text: string }[] = [];
  for (let i = 0; i < matches.length; i++) {
    const text = texts[i];
    if (text === null) continue;
    const j = paired.get(onSurface.counts[i]);
    if (j === undefined) return null;
    const match = found[j];
    if (source.slice(match.start, match.end) !== shown.slice(matches[i].start, matches[i].end)) return null;
    edits.push({ match, text });
  }
  edits.sort((x, y) => x.match.start - y.match.start);
  let result = '';
  let at = 0;
  // Each line an occurrence is replaced in, as it was and as it becomes.
  const lines: [string, string][] = [];
  let line: { from: number; to: number; text: string } | null = null;
  for (const { match, text } of edits) {
    if (!line || match.start >= line.to) {
      if (line) lines.push([source.slice(line.from, line.to), line.text + source.slice(at, line.to)]);
      const from = source.lastIndexOf('\n', match.start) + 1;
      const end = source.indexOf('\n', match.end);
      line = { from, to: end === -1 ? source.length : end, text: source.slice(from, match.start) };
    } else line.text += source.slice(at, match.start);
    line.text += text;
    result += source.slice(at, match.start) + text;
    at = match.end;
  }
  if (line) lines.push([source.slice(line.from, line.to), line.text + source.slice(at, line.to)]);
  result += source.slice(at);
  // A word next to what it now touches must not make new syntax of it (an
  // address after "www", a tag name): each line it changed reads as the
  // same syntax as before.
  const syntax = (text: string) => hiddenRanges(text).length + ranges(text, guarded).length * 1e4;
  for (const [was, now] of lines) if (syntax(was) !== syntax(now)) return null;
  return result;
}

// Where the text of a block (the top-level nodes a chunk of source shows)
// lies in the joined text of the surface.
export class BlockRanges {
  constructor(private map: TextMap) {}

  // [from, to) of the text of `shown` in the map's text, or null when it
  // shows no text.
  of(shown: readonly Node[]): [number, number] | null {
    const { nodes, starts, text } = this.map;
    if (!shown.length || !nodes.length) return null;
    // The first text node not before the block, and the first after it
    // (text nodes are in document order).
    const first = this.search(
      (node) => (shown[0].compareDocumentPosition(node) & Node.DOCUMENT_POSITION_PRECEDING) !== 0,
    );
    const end = this.search((node) => {
      const at = shown[shown.length - 1].compareDocumentPosition(node);
      return !(at & Node.DOCUMENT_POSITION_FOLLOWING) || (at & Node.DOCUMENT_POSITION_CONTAINED_BY) !== 0;
    });
    if (first >= end) return null;
    return [starts[first], end < nodes.length ? starts[end] : text.length];
  }

  // The first index of the map's nodes for which `before` is false; it
  // holds for a run at the start.
  private search(before: (node: Text) => boolean): number {
    const nodes = this.map.nodes;
    let low = 0;
    let high = nodes.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (before(nodes[mid])) low = mid + 1;
      else high = mid;
    }
    return low;
  }
}
