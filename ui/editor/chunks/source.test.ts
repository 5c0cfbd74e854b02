// @vitest-environment node
// The source side of the block map runs without a page: chunks of marked's
// tokens, their exact source slices, and the splice of a converted block.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { lexMarkdown } from '../markdown/render';
import { groupLength, groupTokens, normalisedLength, originalSlices, separate } from './source';

// Chunks of a text cut back out of the original: they must add up to it byte
// for byte, whatever its line breaks.
function cut(text: string): string[] {
  const groups = groupTokens(lexMarkdown(text));
  expect(groups.reduce((n, g) => n + groupLength(g), 0)).toBe(normalisedLength(text));
  return originalSlices(text, groups.map(groupLength));
}

describe('source chunks', () => {
  it.each([
    ['LF', '# T\n\npara\n\n- a\n- b\n'],
    ['CRLF', '# T\r\n\r\npara one\r\nstill one\r\n\r\n- a\r\n- b\r\n'],
    ['lone CR', '# T\r\rpara\r'],
    ['mixed', '# T\r\n\npara\r\nline\n\n> q\r\n'],
  ])('%s text is cut into chunks that join back to every byte', (_, text) => {
    expect(cut(text).join('')).toBe(text);
  });

  it('an HTML block and what it spans are one chunk; blank lines follow their block', () => {
    const chunks = cut('<details>\n<summary>S</summary>\n\nInner *text*.\n\n</details>\n\nAfter.\n\n\n');
    expect(chunks).toEqual([
      '<details>\n<summary>S</summary>\n\nInner *text*.\n\n</details>\n\n',
      'After.\n\n\n',
    ]);
  });

  it('the CommonMark reference text joins back to itself', () => {
    const text = readFileSync(
      join(import.meta.dirname, '../../../node_modules/commonmark-spec/spec.txt'),
      'utf8',
    );
    const crlf = text.replace(/\n/g, '\r\n');
    expect(cut(text).join('')).toBe(text);
    expect(cut(crlf).join('')).toBe(crlf);
  });
});

describe('splicing a converted block', () => {
  it.each([
    // body, before, after, last, eol, expected
    ['B', 'A\n\n', '\n\n', false, '\n', 'B\n\n'],
    ['B', 'A\n', '\n', false, '\n', '\nB\n\n'],
    ['B', 'A', '\n\n\n', false, '\n', '\n\nB\n\n\n'],
    ['B', '', '\n', true, '\n', 'B\n'],
    ['B', 'A\r\n', '', true, '\r\n', '\r\nB'],
    ['B', 'A\r\n\r\n', '\r\n', false, '\r\n', 'B\r\n\r\n'],
    ['', 'A\n\n', '\n\n', false, '\n', ''],
  ])('%j after %j, ending %j (last: %s)', (body, before, after, last, eol, expected) => {
    expect(separate(body, before, after, last, eol)).toBe(expected);
  });
});
