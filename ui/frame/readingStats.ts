// Word count and reading time of a document, at 220 words a minute. A word
// is a run of anything but white space (what JavaScript's \s matches). The
// frame counts again after every write-back, so this walks the text once and
// builds nothing: splitting a megabyte made a hundred thousand strings.
export function readingStats(text: string): { words: number; minutes: number } {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isSpace(text.charCodeAt(i));
    if (!space && !inWord) words++;
    inWord = !space;
  }
  return { words, minutes: Math.max(1, Math.round(words / 220)) };
}

function isSpace(c: number): boolean {
  if (c > 32 && c < 160) return false;
  return (
    c === 32 ||
    (c >= 9 && c <= 13) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

// Side-panel sections: the files bucketed by group, each keeping the list's
// order, the sections ordered by plain code-unit comparison of their names.
export function groupFiles<T extends { group: string }>(files: readonly T[]): Array<[string, T[]]> {
  const groups = new Map<string, T[]>();
  for (const file of files) {
    const bucket = groups.get(file.group);
    if (bucket) bucket.push(file);
    else groups.set(file.group, [file]);
  }
  return [...groups.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

// The part of a file name that the rename field selects: everything before
// the last dot, unless that dot starts the name.
export function renameSelection(name: string): [number, number] {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [0, dot] : [0, name.length];
}
