import { describe, expect, it } from 'vitest';
import { BlockMap } from './BlockMap';
import { renderMarkdown } from '../markdown/conversions';

function open(text: string): { surface: HTMLElement; map: BlockMap } {
  const surface = document.createElement('div');
  document.body.appendChild(surface);
  const map = new BlockMap(surface);
  map.load(text);
  map.watch();
  return { surface, map };
}

function blocks(surface: HTMLElement): HTMLElement[] {
  return Array.from(surface.children) as HTMLElement[];
}

const frontMatter = '---\ntitle: A  doc\ntags: [x]\n---\n\nFirst  para.\n\nSecond para.\n';
const references =
  'See [the site][s] and [b].\n\nEdit me.\n\n[s]: https://s.test  "S"\n[b]: <https://b.test>\n';
const details =
  '<details>\n<summary>More</summary>\n\nInner *text*.\n\n</details>\n\n* star list\n* two\n\nTail.\n';

describe('block write-back', () => {
  it('surface shows exactly what renderMarkdown gives', () => {
    const awkward = [
      'a\n\n</div>\n\nb\n', // closes more than it opens
      '<table><tr><td>x\n\nafter\n', // leaves a table open
      'a\n\n<script>alert(1)</script>\n\n<style>p{}</style>\n\nb\n',
      '<p>open\n\n* one\n* two\n\n| h |\n| - |\n| c |\n',
      '<b>bold\n\nnext\n\n<i>x</i>\n',
      'SHALL <COPYRIGHT HOLDER> BE\n\n<b>open\n\n<my-tag>x\n\nend\n',
    ];
    for (const text of [frontMatter, references, details, '', ...awkward]) {
      const { surface } = open(text);
      const expected = document.createElement('div');
      expected.innerHTML = renderMarkdown(text);
      expect(surface.innerHTML).toBe(expected.innerHTML);
    }
  });

  it.each([
    [
      'front matter',
      frontMatter,
      (s: HTMLElement) => blocks(s).at(-1)!,
      '---\ntitle: A  doc\ntags: [x]\n---\n\nFirst  para.\n\nSecond para. more\n',
    ],
    [
      'reference definitions',
      references,
      (s: HTMLElement) => blocks(s)[1],
      'See [the site][s] and [b].\n\nEdit me. more\n\n[s]: https://s.test  "S"\n[b]: <https://b.test>\n',
    ],
    [
      'an unknown tag in licence text',
      'SHALL <COPYRIGHT HOLDER> BE\n\n* star\n* list\n\nTail.\n',
      (s: HTMLElement) => blocks(s).at(-1)!,
      'SHALL <COPYRIGHT HOLDER> BE\n\n* star\n* list\n\nTail. more\n',
    ],
    [
      'a details block and a star list',
      details,
      (s: HTMLElement) => blocks(s).at(-1)!,
      '<details>\n<summary>More</summary>\n\nInner *text*.\n\n</details>\n\n* star list\n* two\n\nTail. more\n',
    ],
    [
      'CRLF line endings',
      'a\r\nb\r\n\r\n# H\r\n\r\nc\r\n',
      (s: HTMLElement) => blocks(s)[0],
      'a\r\nb more\r\n\r\n# H\r\n\r\nc\r\n',
    ],
    ['a document of one block', 'only', (s: HTMLElement) => blocks(s)[0], 'only more'],
  ])('an edit keeps the untouched source: %s', (_name, text, pick, expected) => {
    const { surface, map } = open(text);
    pick(surface).append(' more');
    expect(map.writeBack()).toBe(expected);
    expect(map.hasChanges()).toBe(false);
  });

  it('an edit inside the details block rewrites only that block', () => {
    const { surface, map } = open(details);
    surface.querySelector('details p')!.append(' x');
    const text = map.writeBack();
    expect(text.endsWith('\n\n* star list\n* two\n\nTail.\n')).toBe(true);
    expect(renderMarkdown(text)).toContain('Inner <em>text</em>. x');
  });

  it('merging two paragraphs drops the second and keeps the first as written', () => {
    const { surface, map } = open('A  one\n\ntwo\n\n[d]: /x\n\nthree\n');
    const [first, second] = blocks(surface);
    first.append(' ' + second.textContent!);
    second.remove();
    expect(map.writeBack()).toBe('A  one two\n\n[d]: /x\n\nthree\n');
  });

  it('merging after bold that ends in a point keeps it bold', () => {
    const { surface, map } = open('Text **POSIX.**\n\nCompared here.\n');
    const [first, second] = blocks(surface);
    first.append(second.textContent!);
    second.remove();
    const text = map.writeBack();
    expect(renderMarkdown(text)).toContain('<strong>POSIX.</strong>Compared here.');
  });

  it('splitting a paragraph writes both parts with a blank line', () => {
    const { surface, map } = open('# T\n\nleft right\n\nend\n');
    const para = blocks(surface)[1];
    para.textContent = 'left';
    const added = document.createElement('p');
    added.textContent = 'right';
    para.after(added);
    const text = map.writeBack();
    expect(text).toBe('# T\n\nleft\n\nright\n\nend\n');
    // A second edit elsewhere keeps the first edit's text as written.
    blocks(surface)[3].append('!');
    expect(map.writeBack()).toBe('# T\n\nleft\n\nright\n\nend!\n');
  });

  it('deleting everything leaves what renders nothing', () => {
    const { surface, map } = open('a\n\n[d]: /x\n\n<!-- c -->\n\nb\n');
    surface.replaceChildren();
    expect(map.writeBack()).toBe('[d]: /x\n\n<!-- c -->\n\n');
  });

  it('no change writes nothing new', () => {
    const { surface, map } = open(references);
    expect(map.hasChanges()).toBe(false);
    surface.querySelector('a')!.setAttribute('data-x', '1');
    expect(map.hasChanges()).toBe(true);
  });

  it('a ticked box is written ticked', () => {
    const { surface, map } = open('intro\n\n- [ ] a\n- [ ] b\n\n<!-- keep -->\n');
    const box = surface.querySelector('input')!;
    box.disabled = false;
    box.checked = true;
    map.touch(box);
    expect(map.writeBack()).toBe('intro\n\n- [x] a\n- [ ] b\n\n<!-- keep -->\n');
  });
});

describe('a one-block edit', () => {
  // The quick way (one block changed where it stands) must write exactly
  // what the general way writes; a node added to the surface and taken away
  // again sends the twin down the general way.
  const documents = [
    frontMatter,
    references,
    details,
    'a\r\nb\r\n\r\n# H\r\n\r\nc\r\n',
    'only',
    'one\n\n\n\ntwo   \n\n[d]: /x\n',
    '# T\n\n* a\n* b\n\n> q\n\n```js\nx\n```\n\ntail\n\n\n',
    'SHALL <COPYRIGHT HOLDER> BE\n\n<b>open\n\n<my-tag>x\n\nend\n',
    'text\n\n<!-- c -->\n\n| h | i |\n| - | - |\n| c | d |\n\nlast',
  ];

  it.each(documents.map((text) => [JSON.stringify(text.slice(0, 24)), text]))(
    'writes what the general way writes: %s',
    (_name, text) => {
      const count = blocks(open(text).surface).length;
      for (let first = 0; first < count; first++) {
        const second = (first + 1) % count;
        const quick = open(text);
        const general = open(text);
        const edit = (surface: HTMLElement, at: number, reshape: boolean) => {
          blocks(surface)[at].append(' more');
          if (reshape) surface.append(document.createElement('span'));
          if (reshape) surface.lastChild!.remove();
        };
        edit(quick.surface, first, false);
        edit(general.surface, first, true);
        expect(quick.map.writeBack(), `block ${first}`).toBe(general.map.writeBack());
        // A second edit starts from the text the first one left.
        edit(quick.surface, second, false);
        edit(general.surface, second, true);
        expect(quick.map.writeBack(), `block ${first} then ${second}`).toBe(general.map.writeBack());
        // Typing on in that block reuses what the last write-back cut around
        // it; then back in the first block, the pieces are cut anew.
        for (const at of [second, second, first]) {
          edit(quick.surface, at, false);
          edit(general.surface, at, true);
          expect(quick.map.writeBack(), `block ${first}, ${second}, then ${at}`).toBe(
            general.map.writeBack(),
          );
        }
      }
    },
    // Every block of each document, edited five times both ways.
    30_000,
  );
});

describe('a long document in sheets', () => {
  // 520 paragraphs with a heading every 60th block and a definition near the
  // end: long enough for sheets, headings where a sheet would otherwise start.
  const lines = Array.from({ length: 520 }, (_, i) => (i % 60 === 50 ? `## Part ${i}` : `Paragraph ${i}.`));
  const long = lines.join('\n\n') + '\n\n[d]: /x\n';
  const withLines = (change: (all: string[]) => void) => {
    const all = [...lines];
    change(all);
    return all.join('\n\n') + '\n\n[d]: /x\n';
  };
  const sheets = (surface: HTMLElement) => Array.from(surface.children) as HTMLElement[];
  const inside = (surface: HTMLElement) => sheets(surface).flatMap((s) => Array.from(s.children));

  it('holds the blocks of the rendering, in order, in sheets that never start with a heading', () => {
    const { surface, map } = open(long);
    expect(map.long).toBe(true);
    expect(sheets(surface).every((s) => s.className === 'sheet')).toBe(true);
    expect(sheets(surface).length).toBeGreaterThan(5);
    expect(sheets(surface).some((s) => s.firstElementChild!.tagName === 'H2')).toBe(false);
    expect(
      sheets(surface)
        .map((s) => s.innerHTML)
        .join(''),
    ).toBe(renderMarkdown(long));
    // A short document keeps its blocks on the surface itself.
    const short = open(frontMatter);
    expect(short.map.long).toBe(false);
    expect(short.surface.innerHTML).toBe(renderMarkdown(frontMatter));
  });

  // Where the sheets begin, in blocks.
  const starts = sheets(open(long).surface).reduce<number[]>(
    (at, sheet) => [...at, at.at(-1)! + sheet.childElementCount],
    [0],
  );
  const last = (s: HTMLElement, sheet: number) => sheets(s)[sheet].lastElementChild as HTMLElement;
  it.each<[string, (surface: HTMLElement) => void, string]>([
    [
      'typing in a block in the middle of a sheet',
      (s) => inside(s)[100].append(' more'),
      withLines((all) => (all[100] += ' more')),
    ],
    [
      'joining the first block of a sheet to the last of the sheet before',
      (s) => {
        const first = sheets(s)[1].firstElementChild!;
        last(s, 0).append(' ' + first.textContent!);
        first.remove();
      },
      withLines((all) => all.splice(starts[1] - 1, 2, `${all[starts[1] - 1]} ${all[starts[1]]}`)),
    ],
    [
      'a new paragraph after the last block of a sheet',
      (s) => {
        const added = document.createElement('p');
        added.textContent = 'Fresh.';
        last(s, 2).after(added);
      },
      withLines((all) => all.splice(starts[3], 0, 'Fresh.')),
    ],
    [
      'a whole sheet taken away',
      (s) => sheets(s)[1].remove(),
      withLines((all) => all.splice(starts[1], starts[2] - starts[1])),
    ],
  ])('%s writes back the edit and keeps every other byte', (_name, edit, expected) => {
    const { surface, map } = open(long);
    edit(surface);
    expect(map.writeBack()).toBe(expected);
    // A second edit, the quick way, starts from that text.
    inside(surface)[5].append('!');
    expect(map.writeBack()).toBe(expected.replace('Paragraph 5.', 'Paragraph 5.!'));
  });
});

// Finds the text node holding `word` in the surface and edits that word the
// way the Visual lens would: typed onto, deleted, or made bold.
function editWord(surface: HTMLElement, word: string, kind: 'type' | 'delete' | 'bold'): void {
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node as Text;
    const at = text.data.indexOf(word);
    if (at < 0) continue;
    if (kind === 'type') text.replaceData(at + word.length, 0, 'ish');
    if (kind === 'delete')
      text.replaceData(at, word.length + (text.data[at + word.length] === ' ' ? 1 : 0), '');
    if (kind === 'bold') {
      const middle = text.splitText(at);
      middle.splitText(word.length);
      const strong = document.createElement('strong');
      middle.replaceWith(strong);
      strong.append(middle);
    }
    return;
  }
  throw new Error(`no text holds "${word}"`);
}

describe('an edit changes only what was typed', () => {
  const wrapped =
    'Lorem ipsum dolor\nsit amet, _consectetur_\nadipiscing <https://e.test/x> elit,\nsed do &amp; [ref][r] tempor.\n\n[r]: https://r.test\n';
  const list = '- alpha one\n- beta two\n    - gamma three\n- delta four\n\nAfter.\n';
  const ordered = '1) first item\n2) second item\n\n* star\n* other\n';
  const quote = '> quoted line one\n> quoted line two\n';
  const table = '| a   | b |\n|:----|--:|\n| cell one | cell two |\n';
  const spaced = 'hard break  \nnext line\\\nthird snake_case word\n';
  it.each([
    ['typing in a hard-wrapped paragraph', wrapped, 'dolor', 'type', wrapped.replace('dolor', 'dolorish')],
    ['deleting in a hard-wrapped paragraph', wrapped, 'amet,', 'delete', wrapped.replace('amet, ', '')],
    ['bold in a hard-wrapped paragraph', wrapped, 'elit', 'bold', wrapped.replace('elit', '**elit**')],
    ['typing after an autolink', wrapped, 'tempor', 'type', wrapped.replace('tempor', 'temporish')],
    ['typing in a list item', list, 'beta', 'type', list.replace('beta', 'betaish')],
    ['typing in a nested list item', list, 'gamma', 'type', list.replace('gamma', 'gammaish')],
    // The item's trailing space goes too: an item ends at its last word.
    ['deleting in a list item', list, 'four', 'delete', list.replace(' four', '')],
    ['bold in a list item', list, 'alpha', 'bold', list.replace('alpha', '**alpha**')],
    [
      'typing in an ordered list with parentheses',
      ordered,
      'second',
      'type',
      ordered.replace('second', 'secondish'),
    ],
    ['typing in a star list', ordered, 'other', 'type', ordered.replace('other', 'otherish')],
    ['typing in a quote', quote, 'two', 'type', quote.replace('two', 'twoish')],
    ['bold in a quote', quote, 'one', 'bold', quote.replace('one', '**one**')],
    ['typing in a table cell', table, 'two', 'type', table.replace('two', 'twoish')],
    [
      'typing beside hard breaks and a snake_case word',
      spaced,
      'third',
      'type',
      spaced.replace('third', 'thirdish'),
    ],
  ] as const)('%s', (_name, text, word, kind, expected) => {
    const { surface, map } = open(text);
    editWord(surface, word, kind);
    expect(map.writeBack()).toBe(expected);
  });

  it('an edit inside an autolink writes only that link the converter way', () => {
    const text = 'See <https://e.test/x> and\nmore text here.\n';
    const { surface, map } = open(text);
    surface.querySelector('a')!.append('y');
    const written = map.writeBack();
    expect(written).toBe('See [https://e.test/xy](https://e.test/x) and\nmore text here.\n');
  });

  it('a second edit of the same block starts from the first one', () => {
    const { surface, map } = open(wrapped);
    editWord(surface, 'dolor', 'type');
    map.writeBack();
    editWord(surface, 'adipiscing', 'bold');
    expect(map.writeBack()).toBe(
      wrapped.replace('dolor', 'dolorish').replace('adipiscing', '**adipiscing**'),
    );
  });
});

describe('an edit inside HTML the document wrote', () => {
  it.each([
    [
      'a centred paragraph',
      '<p align="center">\n  Utility functions for working\n  with the API.\n</p>\n\nAfter.\n',
      'working',
    ],
    [
      'a definition list',
      '<dl>\n<dt id="x">\n  <code>name</code></dt>\n<dd><p>Used in the\nconfiguration to define it.</p></dd>\n</dl>\n',
      'Used',
    ],
  ])('is carried into the HTML: %s', (_name, text, word) => {
    const { surface, map } = open(text);
    editWord(surface, word, 'type');
    expect(map.writeBack()).toBe(text.replace(word, word + 'ish'));
    // Markdown's markers mean nothing inside an HTML block: bold is a tag.
    editWord(surface, word + 'ish', 'bold');
    expect(map.writeBack()).toBe(text.replace(word, `<strong>${word}ish</strong>`));
  });
});
