import { describe, expect, it } from 'vitest';
import { evaluateRenderCases, evaluateRoundTrips, evaluateWriteCases } from './cases';
import { cleanSurface, renderMarkdown, surfaceToMarkdown } from './conversions';

describe('renderMarkdown', () => {
  it.each(evaluateRenderCases().map((c) => [c.name, c]))('%s', (_name, c) => {
    expect(c.actual).toEqual(c.expected);
  });

  it('registers its link hook once', () => {
    for (let i = 0; i < 3; i++) renderMarkdown('[a](b)');
    const root = document.createElement('div');
    root.innerHTML = renderMarkdown('[a](b)');
    expect(root.querySelector('a')?.outerHTML).toMatch(
      /^<a (?=.*target="_blank")(?=.*rel="noopener noreferrer").*>a<\/a>$/,
    );
  });
});

describe('toMarkdown', () => {
  it.each(evaluateWriteCases().map((c) => [c.name, c]))('%s', (_name, c) => {
    expect(c.actual).toBe(c.expected);
  });

  it.each(evaluateRoundTrips().map((c) => [c.name, c]))('round trip keeps %j', (_name, c) => {
    expect(c.actual).toBe(c.expected);
  });
});

describe('cleanSurface', () => {
  function surface(html: string): HTMLElement {
    const el = document.createElement('div');
    el.innerHTML = html;
    return el;
  }

  it('drops caret anchors and empty code without touching the live surface', () => {
    const live = surface('<p>a<code>\u200B</code>\u200Bb <code>x<b>y</b>\u200B</code></p>');
    const before = live.innerHTML;
    expect(cleanSurface(live)).toBe('<p>ab <code>xy</code></p>');
    expect(live.innerHTML).toBe(before);
  });

  it('drops the application styles the engine copies into spans', () => {
    expect(
      surfaceToMarkdown(
        surface(
          '<p><span style="font-family: var(--font);">a</span> <span style="color: rgb(1, 2, 3); font-size: var(--x);">b</span></p>',
        ),
      ),
    ).toBe('a <span style="color: rgb(1, 2, 3)">b</span>');
  });

  it('writes the no-break spaces the browser types as plain spaces', () => {
    expect(surfaceToMarkdown(surface('<p>Some more\u00A0<em>text</em>&nbsp;here</p>'))).toBe(
      'Some more *text* here',
    );
  });

  it('writes the ticked state of a box, not its original attribute', () => {
    const live = surface(renderMarkdown('- [ ] a\n- [x] b'));
    const boxes = live.querySelectorAll('input');
    boxes[0].checked = true;
    boxes[1].checked = false;
    expect(surfaceToMarkdown(live)).toBe('-   [x] a\n-   [ ] b');
    expect(boxes[0].hasAttribute('checked')).toBe(false);
  });
});
