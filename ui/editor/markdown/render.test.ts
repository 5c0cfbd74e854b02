// The guards that keep pathological Markdown from hanging or overflowing the
// renderer, and proof that they change nothing marked itself would render.
import { Marked } from 'marked';
import { describe, expect, it } from 'vitest';
import { lexMarkdown, renderMarkdown } from './render';
import { withAddresses } from './heldAddress';
import { toMarkdown } from './writeback';

const plain = new Marked({ gfm: true, breaks: false });

// A small deterministic generator, so a failure names its case.
function* emphasisSamples(count: number): Generator<string> {
  const alphabet = [
    '*',
    '*',
    '_',
    '_',
    'a',
    'b',
    ' ',
    '.',
    '~',
    '`',
    '[',
    ']',
    '(',
    ')',
    '\\',
    '!',
    '\n',
    'é',
    '"',
  ];
  let seed = 7;
  const next = () => (seed = (seed * 48271) % 2147483647);
  for (let i = 0; i < count; i++) {
    const length = 1 + (next() % 24);
    let text = '';
    for (let j = 0; j < length; j++) text += alphabet[next() % alphabet.length];
    yield text;
  }
}

describe('emphasis guard', () => {
  it('renders exactly what marked renders, emphasis by emphasis', () => {
    const differ: string[] = [];
    for (const text of emphasisSamples(10_000)) {
      if (JSON.stringify(lexMarkdown(text)) !== JSON.stringify(plain.lexer(text))) differ.push(text);
    }
    expect(differ).toEqual([]);
  }, 60_000);

  it.each([
    ['**a** and *b* and __c__ _d_', '<strong>a</strong> and <em>b</em> and <strong>c</strong> <em>d</em>'],
    ['*a _b* c_', '<em>a _b</em> c_'],
    ['foo*bar*', 'foo<em>bar</em>'],
    ['*(a)*.', '<em>(a)</em>.'],
    ['a ~*b*~', 'a <del><em>b</em></del>'],
  ])('%j', (text, html) => {
    expect(renderMarkdown(text)).toBe(`<p>${html}</p>\n`);
  });

  it('a 100 KB paragraph of openers that never close renders as text', () => {
    const text = '*a _'.repeat(25_000);
    const html = renderMarkdown(text + '\n');
    expect(html).not.toContain('<em>');
    expect(html.length).toBeGreaterThan(text.length);
  });
});

describe('nesting guard', () => {
  it('quotes nested 10,000 deep render with their text, cut to a depth the page can show', () => {
    const html = renderMarkdown('>'.repeat(10_000) + ' deep\n\nafter\n');
    expect(html).toContain('deep');
    expect(html).toContain('<p>after</p>');
    expect(html.split('<blockquote>').length - 1).toBe(100);
  });

  it('quotes nesting that marked can take keep every level', () => {
    expect(renderMarkdown('>'.repeat(300) + ' x\n').split('<blockquote>').length - 1).toBe(300);
  });
});

describe('picture addresses', () => {
  // What the rendered <img> carries for each address: `src` makes the page
  // fetch it, so only an address with a scheme may stay there.
  it.each([
    ['![a](pic.png)', null, 'pic.png'],
    ['![a](../img/pic.png "t")', null, '../img/pic.png'],
    ['![a](/abs/pic.png)', null, '/abs/pic.png'],
    ['![a](//elsewhere.example/pic.png)', null, '//elsewhere.example/pic.png'],
    ['![a](https://example.com/b.svg)', 'https://example.com/b.svg', null],
    ['![a](data:image/png;base64,iVBORw0KGgo=)', 'data:image/png;base64,iVBORw0KGgo=', null],
    ['<img src="x.png" width="80" alt="a">', null, 'x.png'],
    // A document cannot hand us an address of its own to give back later.
    [
      '<img src="https://example.com/b.png" data-vlx-src="evil.png" alt="a">',
      'https://example.com/b.png',
      null,
    ],
    ['<img data-vlx-src="evil.png" alt="a">', null, null],
  ])('%s', (markdown, src, held) => {
    const box = document.createElement('div');
    box.innerHTML = renderMarkdown(markdown);
    const img = box.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(src);
    expect(img.getAttribute('data-vlx-src')).toBe(held);
  });

  it('the text written back and the exported page keep the address as written', () => {
    const markdown = '![inside](../img/pic.png "t") and <img src="a b.png" alt="raw" width="80">\n';
    const rendered = renderMarkdown(markdown);
    expect(rendered).not.toMatch(/\ssrc=/);
    expect(toMarkdown(rendered).trim()).toBe(markdown.trim());
    const box = document.createElement('div');
    box.innerHTML = rendered;
    expect(toMarkdown(box).trim()).toBe(markdown.trim());
    const page = document.createElement('div');
    page.innerHTML = withAddresses(rendered);
    expect(Array.from(page.querySelectorAll('img'), (img) => img.getAttribute('src'))).toEqual([
      '../img/pic.png',
      'a b.png',
    ]);
    expect(page.querySelector('[data-vlx-src]')).toBeNull();
  });
});
