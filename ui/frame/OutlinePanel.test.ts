import { describe, expect, it } from 'vitest';
import { headingsOf } from './OutlinePanel';

describe('headingsOf', () => {
  it.each([
    [
      'ATX levels and closing marks',
      '# One\n\n## Two ##\n\n###### Six',
      [
        [1, 'One'],
        [2, 'Two'],
        [6, 'Six'],
      ],
    ],
    [
      'setext headings',
      'Title\n=====\n\nSub\n---\n',
      [
        [1, 'Title'],
        [2, 'Sub'],
      ],
    ],
    [
      'headings inside fences are code',
      '```\n# not\n```\n~~~~\n# not\n```\n# still code\n~~~~\n# yes',
      [[1, 'yes']],
    ],
    ['front matter is no heading', '---\ntitle: x\n---\n# H', [[1, 'H']]],
    ['a rule under a list item is no heading', '- item\n---\n', []],
    ['inline marks are taken off', '# A *b* `c` [d](e)', [[1, 'A b c d']]],
    ['seven marks and no space are text', '####### x\n#x', []],
  ])('%s', (_name, text, expected) => {
    expect(headingsOf(text).map((h) => [h.level, h.text])).toEqual(expected);
  });

  it('gives each heading the offset of its line, CRLF included', () => {
    const text = 'intro\r\n\r\n# A\r\n\r\nB\r\n=\r\n';
    expect(headingsOf(text).map((h) => text.slice(h.offset, h.offset + 3))).toEqual(['# A', 'B\r\n']);
  });
});
