// Carries an edit of a block over to the block's own source.
//
// The Visual lens knows a block's Markdown only through the converter: the
// block as it was loaded converts to `before`, the edited block to `after`.
// Writing `after` as it stands would restate the whole block in the
// converter's own style (list markers, joined hard-wrapped lines, autolinks
// as links). Instead, the difference between `before` and `after` is applied
// to the source: `before` is aligned with the source, each changed stretch
// of `before` is found in the source through that alignment, and only it is
// replaced. Where an edit falls inside text that the converter writes
// differently from the source (inside an autolink, say), the whole of that
// differing stretch is written the converter's way, and nothing else is.
import { DIFF_DELETE, DIFF_EQUAL, DIFF_INSERT, diff_match_patch, type Diff } from 'diff-match-patch';

// A diff between two long texts that differ all over stops refining after
// this long; what it returns is still a correct (coarser) alignment.
const DIFF_SECONDS = 0.1;

const differ = new diff_match_patch();
differ.Diff_Timeout = DIFF_SECONDS;

interface Hunk {
  // The stretch of `before` replaced, and what replaces it.
  start: number;
  end: number;
  text: string;
}

// One stretch of the alignment of `before` with the source: equal text, or
// a stretch of `before` standing where a stretch of the source stands.
interface Stretch {
  equal: boolean;
  from: number;
  to: number;
  sourceFrom: number;
  sourceTo: number;
}

function hunks(before: string, after: string): Hunk[] {
  const out: Hunk[] = [];
  let at = 0;
  let open: Hunk | null = null;
  for (const [op, text] of differ.diff_main(before, after)) {
    if (op === DIFF_EQUAL) {
      open = null;
      at += text.length;
      continue;
    }
    if (!open) {
      open = { start: at, end: at, text: '' };
      out.push(open);
    }
    if (op === DIFF_DELETE) {
      at += text.length;
      open.end = at;
    } else if (op === DIFF_INSERT) {
      open.text += text;
    }
  }
  return out;
}

const tokenPattern = /\s+|[\p{L}\p{N}_]+|[^\s\p{L}\p{N}_]/gu;

// A diff word by word, refined letter by letter inside each changed run.
// A diff letter by letter alone is the shortest, which in text full of
// repeated words and markup can pair a word of one text with the same word
// elsewhere in the other; whole words pair as a reader would pair them.
function wordDiff(a: string, b: string): Diff[] {
  const tokens: string[] = [];
  const ids = new Map<string, number>();
  const encode = (text: string): string | null => {
    let out = '';
    for (const [token] of text.matchAll(tokenPattern)) {
      let id = ids.get(token);
      if (id === undefined) {
        id = tokens.length;
        if (id > 0xffff) return null;
        tokens.push(token);
        ids.set(token, id);
      }
      out += String.fromCharCode(id);
    }
    return out;
  };
  const codedA = encode(a);
  const codedB = encode(b);
  if (codedA === null || codedB === null) return differ.diff_main(a, b, false);
  const decode = (coded: string) => {
    let out = '';
    for (let i = 0; i < coded.length; i++) out += tokens[coded.charCodeAt(i)];
    return out;
  };
  const out: Diff[] = [];
  let deleted = '';
  let inserted = '';
  const flush = () => {
    if (deleted && inserted) out.push(...differ.diff_main(deleted, inserted, false));
    else if (deleted) out.push([DIFF_DELETE, deleted]);
    else if (inserted) out.push([DIFF_INSERT, inserted]);
    deleted = '';
    inserted = '';
  };
  for (const [op, coded] of differ.diff_main(codedA, codedB, false)) {
    const text = decode(coded);
    if (op === DIFF_DELETE) deleted += text;
    else if (op === DIFF_INSERT) inserted += text;
    else {
      flush();
      out.push([DIFF_EQUAL, text]);
    }
  }
  flush();
  return out;
}

function alignment(before: string, source: string): Stretch[] {
  const out: Stretch[] = [];
  let from = 0;
  let sourceFrom = 0;
  let open: Stretch | null = null;
  for (const [op, text] of wordDiff(before, source)) {
    if (op === DIFF_EQUAL) {
      open = null;
      const length = text.length;
      out.push({ equal: true, from, to: from + length, sourceFrom, sourceTo: sourceFrom + length });
      from += length;
      sourceFrom += length;
      continue;
    }
    if (!open) {
      open = { equal: false, from, to: from, sourceFrom, sourceTo: sourceFrom };
      out.push(open);
    }
    if (op === DIFF_DELETE) {
      from += text.length;
      open.to = from;
    } else {
      sourceFrom += text.length;
      open.sourceTo = sourceFrom;
    }
  }
  return out;
}

// Where a place in `before` is in the source: the first such place when
// `early`, else the last (they differ where the source alone has text there,
// such as the "<" of an autolink or spaces before a line break). A place
// strictly inside a differing stretch has none.
function place(stretches: Stretch[], at: number, early: boolean): number | null {
  let first: number | null = null;
  let last: number | null = null;
  for (const s of stretches) {
    if (at < s.from) break;
    if (at > s.to) continue;
    let mapped: number | null = null;
    if (s.equal) mapped = s.sourceFrom + (at - s.from);
    else if (at === s.from) mapped = s.sourceFrom;
    else if (at === s.to) mapped = s.sourceTo;
    if (mapped === null) continue;
    first ??= mapped;
    last = mapped;
  }
  if (!stretches.length) return 0;
  return early ? first : last;
}

const space = /\s/;

// Widens a stretch of `before` until neither end falls inside a stretch the
// source writes differently, and, when `wordwise`, inside a word.
function widen(stretches: Stretch[], before: string, start: number, end: number, wordwise: boolean) {
  for (;;) {
    const was = [start, end];
    if (wordwise) {
      while (start > 0 && !space.test(before[start - 1])) start--;
      while (end < before.length && !space.test(before[end])) end++;
    }
    for (const s of stretches) {
      if (s.equal) continue;
      if (s.from < start && start < s.to) start = s.from;
      if (s.from < end && end < s.to) end = s.to;
    }
    if (start === was[0] && end === was[1]) return [start, end];
  }
}

// A pure insertion or deletion can often stand at several places with the
// same result ("a| b" + " x" is "a |b" + "x "). Where one of those places is
// written in the source as in `before` and another is not (the space that
// is a line break in the source), the edit goes where the source agrees:
// a deletion that takes the same text from the source, else the leftmost
// place, which puts a word typed at the end of a line on that line.
function settle(hunk: Hunk, before: string, source: string, stretches: Stretch[]): Hunk {
  const deletion = hunk.text === '' && hunk.end > hunk.start;
  const insertion = hunk.start === hunk.end && hunk.text !== '';
  if (!deletion && !insertion) return hunk;
  const candidates: Hunk[] = [hunk];
  let { start, end, text } = hunk;
  // Leftwards.
  for (;;) {
    const last = deletion ? before[end - 1] : text[text.length - 1];
    if (start === 0 || before[start - 1] !== last) break;
    start--;
    end--;
    if (insertion) text = before[start] + text.slice(0, -1);
    candidates.unshift({ start, end, text });
  }
  ({ start, end, text } = hunk);
  // Rightwards.
  for (;;) {
    const first = deletion ? before[start] : text[0];
    if (end >= before.length || before[end] !== first) break;
    if (insertion) text = text.slice(1) + before[end];
    start++;
    end++;
    candidates.push({ start, end, text });
  }
  if (candidates.length === 1) return hunk;
  if (deletion) {
    const agreeing = candidates.find((each) => {
      const from = place(stretches, each.start, false);
      const to = place(stretches, each.end, true);
      return from !== null && to !== null && source.slice(from, to) === before.slice(each.start, each.end);
    });
    if (agreeing) return agreeing;
  }
  return candidates[0];
}

// Backslashes the converter put before punctuation in what an edit wrote
// ("**self**\-host"), where the text reads the same without them.
const addedEscape = /\\(?=[^\s\p{L}\p{N}])/gu;

// An edit's text without such backslashes; the one that ends it may escape
// the character after the edit.
function unescaped(hunk: Hunk, before: string): string {
  const next = before[hunk.end] ?? '';
  const text = (hunk.text + next).replace(addedEscape, '');
  return next ? text.slice(0, -next.length) : text;
}

// The source with the edit from `before` to `after` carried over, or null
// where it cannot be placed. Edits are placed as tightly as the alignment
// allows, or, when `wordwise`, as whole words (where a tight edit would
// change what the source's own syntax around it means, such as the text of
// an autolink). With a `reach`, an edit that would rewrite more than that
// many characters of the source beyond its own is refused. The caller checks
// that the result reads as `after` does.
export function carryEdit(
  source: string,
  before: string,
  after: string,
  { wordwise = false, unescape = false, reach = Infinity } = {},
): string | null {
  if (before === after) return source;
  const stretches = alignment(before, source);
  type Cluster = { start: number; end: number; edits: Hunk[] };
  const clusters: Cluster[] = [];
  for (const found of hunks(before, after)) {
    const settled = settle(found, before, source, stretches);
    const hunk = unescape ? { ...settled, text: unescaped(settled, before) } : settled;
    const [start, end] = widen(stretches, before, hunk.start, hunk.end, wordwise);
    const previous = clusters.at(-1);
    if (previous && start < previous.end) {
      previous.end = Math.max(previous.end, end);
      previous.edits.push(hunk);
      continue;
    }
    clusters.push({ start, end, edits: [hunk] });
  }
  let out = '';
  let done = 0;
  for (const cluster of clusters) {
    let text = '';
    let at = cluster.start;
    for (const edit of cluster.edits) {
      text += before.slice(at, edit.start) + edit.text;
      at = edit.end;
    }
    text += before.slice(at, cluster.end);
    const insertion = cluster.start === cluster.end;
    const from = place(stretches, cluster.start, insertion);
    const to = insertion ? from : place(stretches, cluster.end, true);
    if (from === null || to === null || from < done || to < from) return null;
    // Source rewritten beyond what the edit itself replaced.
    reach -= Math.max(0, to - from - cluster.edits.reduce((n, edit) => n + edit.end - edit.start, 0));
    if (reach < 0) return null;
    out += source.slice(done, from) + text;
    done = to;
  }
  return out + source.slice(done);
}
