// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { groupLength, normalisedLength } from '../chunks/source';
import { lexMarkdown } from '../markdown/render';
import { loadsInParts, nextPart } from './loader';

const text = Array.from({ length: 40 }, (_, i) =>
  i % 7 === 3 ? `<div>\nhtml ${i}\n\n</div>` : i % 5 === 0 ? `- item ${i}\n- more` : `Paragraph ${i}.`,
).join('\n\n');

describe('the parts of a document loaded in slices', () => {
  it.each([1, 60, 500, Infinity])('parts of about %s characters cover every token once, in order', (size) => {
    const tokens = lexMarkdown(text);
    let next = 0;
    let covered = 0;
    while (next < tokens.length) {
      const [groups, after] = nextPart(tokens, next, size);
      const length = groups.reduce((n, g) => n + groupLength(g), 0);
      expect(after).toBeGreaterThan(next);
      expect(groups.flatMap((g) => g.tokens)).toEqual(tokens.slice(next, after));
      // A part stops as soon as it reaches its size, and only the last is shorter.
      expect(length - groupLength(groups.at(-1)!)).toBeLessThan(size);
      if (after < tokens.length) expect(length).toBeGreaterThanOrEqual(size);
      covered += length;
      next = after;
    }
    expect(covered).toBe(normalisedLength(text));
  });

  it('only a long text whose tokens cover it loads in parts', () => {
    const long = text.repeat(100);
    expect(loadsInParts(long, lexMarkdown(long))).toBe(true);
    expect(loadsInParts(text, lexMarkdown(text))).toBe(false);
  });
});
