import { describe, expect, it } from 'vitest';
import {
  buildTextMap,
  compileQuery,
  crossesBreak,
  expandReplacement,
  findMatches,
  refreshTextMap,
  textNodeEdits,
  type FindOptions,
} from './find';

const plain: FindOptions = { matchCase: false, wholeWord: false, regex: false };

// Every occurrence as [start, end) pairs, and what a replace-all makes of the text.
function run(text: string, query: string, options: Partial<FindOptions>, replacement = '') {
  const all = { ...plain, ...options };
  const compiled = compileQuery(query, all);
  if (!compiled.pattern) throw new Error(compiled.error);
  const matches = findMatches(text, compiled.pattern, all);
  let out = '';
  let at = 0;
  for (const m of matches) {
    out += text.slice(at, m.start) + expandReplacement(replacement, text, m, all.regex);
    at = m.end;
  }
  return { spans: matches.map((m) => [m.start, m.end]), replaced: out + text.slice(at) };
}

describe('finding', () => {
  it.each([
    [
      'non-overlapping',
      'aaaa',
      'aa',
      {},
      [
        [0, 2],
        [2, 4],
      ],
    ],
    [
      'capitals',
      'AbC abc',
      'abc',
      {},
      [
        [0, 3],
        [4, 7],
      ],
    ],
    ['case kept', 'AbC abc', 'abc', { matchCase: true }, [[4, 7]]],
    // A query whose lower case is longer than itself still maps to the text.
    [
      'offsets kept under case folding',
      'İx İx',
      'x',
      {},
      [
        [1, 2],
        [4, 5],
      ],
    ],
    [
      'whole word: underscore and digits join a word',
      'cat cat_ 2cat cat.',
      'cat',
      { wholeWord: true },
      [
        [0, 3],
        [14, 17],
      ],
    ],
    ['whole word finds a later alone occurrence', 'aab ab', 'ab', { wholeWord: true }, [[4, 6]]],
    ['whole word with combining marks', 'cafe\u0301 cafe', 'cafe', { wholeWord: true }, [[6, 10]]],
    ['expression metacharacters are literal', 'a.b axb a-b', 'a.b', {}, [[0, 3]]],
    ['dash and slash literal', 'x-y/z', '-y/', {}, [[1, 4]]],
    [
      'expression',
      'a1 b22',
      '\\d+',
      { regex: true },
      [
        [1, 2],
        [4, 6],
      ],
    ],
    [
      'empty matches step on',
      'ab',
      'x*',
      { regex: true },
      [
        [0, 0],
        [1, 1],
        [2, 2],
      ],
    ],
    [
      'an astral character is one step',
      '😀😀',
      'x*',
      { regex: true },
      [
        [0, 0],
        [2, 2],
        [4, 4],
      ],
    ],
    [
      'line anchors',
      'a\nb',
      '^',
      { regex: true },
      [
        [0, 0],
        [2, 2],
      ],
    ],
  ] as const)('%s', (_name, text, query, options, spans) => {
    expect(run(text, query, options).spans).toEqual(spans);
  });

  it('an expression older tools write (`\\-`) still works; a broken one is an error, not a throw', () => {
    expect(run('a-b', 'a\\-b', { regex: true }).spans).toEqual([[0, 3]]);
    for (const bad of ['(', '[a', 'a{2,1}', '(?<n>a)(?<n>b)', '*']) {
      const compiled = compileQuery(bad, { ...plain, regex: true });
      expect(compiled.pattern).toBeUndefined();
      expect(compiled.error).toMatch(/\S/);
    }
  });

  it('a block edge stops a whole word and counts as crossed', () => {
    const compiled = compileQuery('end', { ...plain, wholeWord: true });
    expect(findMatches('the endstart', compiled.pattern!, { ...plain, wholeWord: true }, [7])).toEqual([
      { start: 4, end: 7 },
    ]);
    expect(crossesBreak([7], 4, 9)).toBe(true);
    expect(crossesBreak([7], 4, 7)).toBe(false);
    expect(crossesBreak([7], 7, 9)).toBe(false);
    expect(crossesBreak([], 0, 9)).toBe(false);
  });
});

describe('replacements', () => {
  it.each([
    ['plain query takes $1 literally', 'a.b', 'a.b', {}, '$1', '$1'],
    ['groups', '2024-01-05', '(\\d+)-(\\d+)-(\\d+)', { regex: true }, '$3.$2.$1', '05.01.2024'],
    ['$& and $$', 'ab', 'b', { regex: true }, '[$&]$$', 'a[b]$'],
    ['named', 'k=v', '(?<key>\\w)=(?<value>\\w)', { regex: true }, '$<value>=$<key>', 'v=k'],
    ['$10 with one group is $1 and 0', 'x', '(x)', { regex: true }, '$10', 'x0'],
    ['a group that did not take part is empty', 'b', '(a)?b', { regex: true }, '[$1]', '[]'],
    ['a group that does not exist stays', 'x', 'x', { regex: true }, '$2', '$2'],
    ['escapes', 'a,b', ',', { regex: true }, '\\n\\t\\\\', 'a\n\t\\b'],
    ['before and after', 'abc', 'b', { regex: true }, "$`$'", 'aacc'],
  ] as const)('%s', (_name, text, query, options, replacement, expected) => {
    expect(run(text, query, options, replacement).replaced).toBe(expected);
  });
});

describe('replacing in text nodes', () => {
  function surface(html: string): HTMLElement {
    const root = document.createElement('div');
    root.innerHTML = html;
    return root;
  }

  it('puts the new text where an occurrence begins and keeps every element', () => {
    const root = surface('<p>one <b>two</b> three</p><p>four</p>');
    const map = buildTextMap(root);
    expect(map.text).toBe('one two threefour');
    expect(map.breaks).toEqual([13]);
    // "e tw" runs from the first text node into the bold one; "four" is alone.
    const edits = textNodeEdits(map, [
      { start: 2, end: 6, text: 'X' },
      { start: 13, end: 17, text: 'IV' },
    ]);
    for (const edit of edits) edit.node.data = edit.after;
    expect(root.innerHTML).toBe('<p>onX<b>o</b> three</p><p>IV</p>');
    // Read again without walking the tree, the map is the one a walk makes.
    const { nodes, ...again } = refreshTextMap(map);
    const { nodes: walked, ...fresh } = buildTextMap(root);
    expect(again).toEqual(fresh);
    expect(nodes).toEqual(walked);
  });

  it('several occurrences in one node make one change of it', () => {
    const root = surface('<p>a a a</p>');
    const map = buildTextMap(root);
    const edits = textNodeEdits(map, [
      { start: 0, end: 1, text: 'bb' },
      { start: 2, end: 3, text: '' },
      { start: 4, end: 5, text: 'c' },
    ]);
    expect(edits.map((e) => [e.before, e.after])).toEqual([['a a a', 'bb  c']]);
  });

  it('an occurrence at the very start of a node goes into that node', () => {
    const root = surface('<p>ab<i>cd</i></p>');
    const map = buildTextMap(root);
    const edits = textNodeEdits(map, [{ start: 2, end: 3, text: 'X' }]);
    for (const edit of edits) edit.node.data = edit.after;
    expect(root.innerHTML).toBe('<p>ab<i>Xd</i></p>');
  });
});
