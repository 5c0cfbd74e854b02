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
import { DIFF_DELETE, DIFF_EQUAL, DIFF_INSERT, diff_match_patch } from 'diff-match-patch';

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

function alignment(before: string, source: string): Stretch[] {
  const out: Stretch[] = [];
  let from = 0;
  let sourceFrom = 0;
  let open: Stretch | null = null;
  for (const [op, text] of differ.diff_main(before, source)) {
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

// The source with the edit from `before` to `after` carried over, or null
// where it cannot be placed. Edits are placed as tightly as the alignment
// allows, or, when `wordwise`, as whole words (where a tight edit would
// change what the source's own syntax around it means, such as the text of
// an autolink). The caller checks that the result reads as `after` does.
export function carryEdit(source: string, before: string, after: string, wordwise = false): string | null {
  if (before === after) return source;
  const stretches = alignment(before, source);
  type Cluster = { start: number; end: number; edits: Hunk[] };
  const clusters: Cluster[] = [];
  for (const hunk of hunks(before, after)) {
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
    out += source.slice(done, from) + text;
    done = to;
  }
  return out + source.slice(done);
}
