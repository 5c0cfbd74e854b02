// Two versions of a document line by line, side by side: lines both hold
// face each other, and a run of lines one side removed faces the run the
// other side put in its place.
import { DIFF_DELETE, DIFF_EQUAL, DIFF_INSERT, diff_match_patch } from 'diff-match-patch';

export type RowKind = 'same' | 'changed' | 'removed' | 'added';

export interface DiffRow {
  kind: RowKind;
  // Null where that side has no line facing the other's.
  left: string | null;
  right: string | null;
}

function splitLines(chunk: string): string[] {
  const lines = chunk.split('\n');
  // A chunk of whole lines ends with its last newline, not with an empty line.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

export function lineDiff(left: string, right: string): DiffRow[] {
  const dmp = new diff_match_patch();
  // The line mode: each line stands for one character, so the diff is of
  // whole lines and stays quick on long documents.
  // Every line ends with its newline, the last one too: otherwise a last line
  // would differ from the same line with one after it.
  const close = (text: string) => (text === '' || text.endsWith('\n') ? text : `${text}\n`);
  const { chars1, chars2, lineArray } = dmp.diff_linesToChars_(close(left), close(right));
  const diffs = dmp.diff_main(chars1, chars2, false);
  dmp.diff_charsToLines_(diffs, lineArray);

  const rows: DiffRow[] = [];
  let removed: string[] = [];
  let added: string[] = [];
  const flush = () => {
    const n = Math.max(removed.length, added.length);
    for (let i = 0; i < n; i++) {
      const l = i < removed.length ? removed[i] : null;
      const r = i < added.length ? added[i] : null;
      rows.push({
        kind: l !== null && r !== null ? 'changed' : l !== null ? 'removed' : 'added',
        left: l,
        right: r,
      });
    }
    removed = [];
    added = [];
  };
  for (const [op, chunk] of diffs) {
    if (op === DIFF_DELETE) removed.push(...splitLines(chunk));
    else if (op === DIFF_INSERT) added.push(...splitLines(chunk));
    else if (op === DIFF_EQUAL) {
      flush();
      for (const line of splitLines(chunk)) rows.push({ kind: 'same', left: line, right: line });
    }
  }
  flush();
  return rows;
}
