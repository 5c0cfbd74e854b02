import { describe, expect, it } from 'vitest';
import { compileQuery, findMatches, type FindOptions } from '../find';
import { replaceInSource } from './replaceSource';

const whole: FindOptions = { matchCase: false, wholeWord: true, regex: false };

// A block's source and the text the surface shows of it: every occurrence
// of `query` in the shown text becomes `replacement`, and the source must
// become `expected` (null: the replacement cannot be made in the source as
// words, and the block is left to the conversion). A `¦` in the shown text
// is the edge of two blocks, which the surface joins with nothing between.
function replace(
  source: string,
  shown: string,
  query: string,
  replacement: string,
  options: FindOptions = whole,
  keep: number[] = [],
): string | null {
  const pattern = compileQuery(query, options).pattern!;
  const breaks: number[] = [];
  for (let at = shown.indexOf('¦'); at !== -1; at = shown.indexOf('¦')) {
    breaks.push(at);
    shown = shown.slice(0, at) + shown.slice(at + 1);
  }
  const matches = findMatches(shown, pattern, options, breaks);
  const texts = matches.map((_, i) => (keep.includes(i) ? null : replacement));
  return replaceInSource(source, shown, matches, texts, { pattern, options });
}

describe('a replacement of words made in the source', () => {
  const made: [string, string, string, string, string, string, FindOptions?][] = [
    [
      'emphasis and a link',
      'A cat, **a cat** and [cat](https://x.test/cat).\n\n',
      'A cat, a cat and cat.',
      'cat',
      'dog',
      'A dog, **a dog** and [dog](https://x.test/cat).\n\n',
    ],
    [
      'an ordered list keeps its numbers and wrapping',
      '1. the cat\n2. the\n   dog\n',
      'the cat¦the\ndog',
      'the',
      'a',
      '1. a cat\n2. a\n   dog\n',
    ],
    [
      'a task item',
      '- [x] the task\n- [ ] the rest\n',
      'the task¦the rest',
      'the',
      'one',
      '- [x] one task\n- [ ] one rest\n',
    ],
    [
      'code with what looks like a tag',
      'Use `Map<the>` here: the end.\n',
      'Use Map<the> here: the end.',
      'the',
      'X',
      'Use `Map<X>` here: X end.\n',
    ],
    ['a fence keeps its info string', '```the\nthe\n```\n', 'the\n', 'the', 'a', '```the\na\n```\n'],
    [
      'a reference link keeps its label',
      'See [the docs][the] now.\n',
      'See the docs now.',
      'the',
      'a',
      'See [a docs][the] now.\n',
    ],
    [
      'a definition keeps its title',
      'the [x]\n\n[x]: https://x.test "the"\n',
      'the x',
      'the',
      'a',
      'a [x]\n\n[x]: https://x.test "the"\n',
    ],
    ['an image keeps its text', '![the cat](c.png) the\n', ' the', 'the', 'a', '![the cat](c.png) a\n'],
    [
      'inline HTML keeps its tag',
      'A <span title="the">the</span> word.\n',
      'A the word.',
      'the',
      'one',
      'A <span title="the">one</span> word.\n',
    ],
    ['a comment keeps its text', 'the\n<!-- the -->\n', 'the\n', 'the', 'a', 'a\n<!-- the -->\n'],
    [
      'CRLF line ends',
      'the cat\r\nthe dog\r\n\r\n',
      'the cat\nthe dog',
      'the',
      'a',
      'a cat\r\na dog\r\n\r\n',
    ],
    ['a phrase with spaces', 'a big cat.\n', 'a big cat.', 'big cat', 'small dog', 'a small dog.\n'],
    [
      'an expression',
      'cat, cot and cut\n',
      'cat, cot and cut',
      'c[ao]t',
      'dog',
      'dog, dog and cut\n',
      { matchCase: false, wholeWord: false, regex: true },
    ],
  ];
  it.each(made)('%s', (_name, source, shown, query, replacement, expected, options = whole) => {
    expect(replace(source, shown, query, replacement, options)).toBe(expected);
  });

  it('text the source holds and the surface does not show is stepped over, unless it is next to an occurrence', () => {
    const source =
      'One the two three four five six.\n<style>abc def</style>\nSeven eight nine ten eleven the end.\n';
    const shown = 'One the two three four five six.\n\nSeven eight nine ten eleven the end.';
    expect(replace(source, shown, 'the', 'a')).toBe(source.replace(/ the /g, ' a '));
    expect(replace('The end.<style>abc</style>\n', 'The end.', 'the', 'a')).toBeNull();
  });

  it('an occurrence the surface leaves (text that cannot be edited) stays in the source', () => {
    expect(replace('the cat and the dog\n', 'the cat and the dog', 'the', 'a', whole, [1])).toBe(
      'a cat and the dog\n',
    );
  });
});

describe('left to the conversion', () => {
  // Each would show something else than the surface does, or change a link.
  const refused: [string, string, string, string, string, FindOptions?][] = [
    [
      'the word is in a link address shown as text',
      '<https://the.test> and the\n',
      'https://the.test and the',
      'the',
      'a',
    ],
    ['a bare address', 'Go to www.the.test or the end\n', 'Go to www.the.test or the end', 'the', 'a'],
    ['a shortcut reference is named by its text', 'See [the] here.\n', 'See the here.', 'the', 'a'],
    ['an entity shows a letter the source spells out', 'caf&eacute; the\n', 'café the', 'the', 'a'],
    ['a word split by markup', 't**he** and the\n', 'the and the', 'the', 'a'],
    ['text of HTML the surface drops', '<style>the</style>\n\nthe\n', 'the', 'the', 'a'],
    ['a replacement with Markdown in it', 'the cat\n', 'the cat', 'the', '*a*'],
    ['a replacement that could start a list', 'the. cat\n', 'the. cat', 'the', '1'],
    ['an empty replacement', 'the cat\n', 'the cat', 'the', ''],
    ['a replacement that makes an address', 'the.test\n', 'the.test', 'the', 'www'],
    [
      'an occurrence that is punctuation',
      'a * b\n',
      'a * b',
      '*',
      'x',
      { matchCase: false, wholeWord: false, regex: false },
    ],
    [
      "an address in a link's text",
      '[see www.the.test](https://x.test) the\n',
      'see www.the.test the',
      'the',
      'a',
    ],
  ];
  it.each(refused)('%s', (_name, source, shown, query, replacement, options = whole) => {
    expect(replace(source, shown, query, replacement, options)).toBeNull();
  });
});
