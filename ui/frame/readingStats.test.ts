import { describe, expect, it } from 'vitest';
import { groupFiles, readingStats, renameSelection } from './readingStats';

describe('readingStats', () => {
  it.each([
    ['', 0, 1],
    ['   \n\t ', 0, 1],
    ['one', 1, 1],
    [' two  words\n', 2, 1],
    ['a\u00a0b\u2003c\u3000d\ufeffe\u2028f\vg', 7, 1],
    ['a\u200bb', 1, 1], // a zero-width space joins
  ])('%j has %i words and %i min', (text, w, m) => {
    expect(readingStats(text)).toEqual({ words: w, minutes: m });
  });

  it.each([
    [330, 2], // 1.5 rounds up
    [329, 1],
    [1100, 5],
    [660, 3],
  ])('%i words read in %i min', (n, m) => {
    const text = Array.from({ length: n }, (_, i) => `w${i}`).join(' ');
    expect(readingStats(text)).toEqual({ words: n, minutes: m });
  });

  it('counts every kind of white space as the \\s class does', () => {
    let text = '';
    for (let c = 0; c < 0x10000; c++) text += `w${String.fromCharCode(c)}`;
    const expected = text.trim().split(/\s+/).length;
    expect(readingStats(text).words).toBe(expected);
  });
});

describe('groupFiles', () => {
  it('orders sections by code units and keeps list order inside each', () => {
    const files = [
      { group: 'alpha', name: '1' },
      { group: 'Zeta', name: '2' },
      { group: 'notes', name: '3' },
      { group: 'Open files', name: '4' },
      { group: 'alpha', name: '5' },
    ];
    expect(groupFiles(files).map(([g, fs]) => [g, fs.map((f) => f.name)])).toEqual([
      ['Open files', ['4']],
      ['Zeta', ['2']],
      ['alpha', ['1', '5']],
      ['notes', ['3']],
    ]);
  });
});

describe('renameSelection', () => {
  it.each([
    ['notes.md', [0, 5]],
    ['a.b.md', [0, 3]],
    ['.env', [0, 4]],
    ['README', [0, 6]],
  ] as const)('%s selects %j', (name, range) => {
    expect(renameSelection(name)).toEqual(range);
  });
});
