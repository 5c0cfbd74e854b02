// Word count and reading time of a document, at 220 words a minute.
export function readingStats(text: string): { words: number; minutes: number } {
  const trimmed = text.trim();
  const words = trimmed === '' ? 0 : trimmed.split(/\s+/).length;
  return { words, minutes: Math.max(1, Math.round(words / 220)) };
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
