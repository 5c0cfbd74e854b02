// Conversion cases shared by the jsdom tests and the Chromium tests: the
// sanitiser's output depends on the DOM it runs in, so both run them.
import { renderMarkdown, toMarkdown } from './conversions';

type Probe = (root: HTMLElement) => unknown;

const attrs =
  (selector: string, names: string[]): Probe =>
  (root) => {
    const el = root.querySelector(selector);
    return el ? names.map((name) => el.getAttribute(name)) : 'missing';
  };

export const renderCases: Array<[name: string, markdown: string, probe: Probe, expected: unknown]> = [
  [
    'prices are no formula, a formula with its source kept is',
    'costs $5 and $10; $x^2$ and $$a$$',
    (root) =>
      Array.from(root.querySelectorAll('.vlx-math')).map((el) => [
        el.getAttribute('data-vlx-formula'),
        el.getAttribute('data-vlx-raw'),
        el.getAttribute('contenteditable'),
      ]),
    [
      ['x^2', '$x^2$', 'false'],
      ['a', '$$a$$', 'false'],
    ],
  ],
  [
    'an escaped dollar opens no formula',
    '\\$x$ and $y\\$',
    (root) => root.querySelectorAll('.vlx-math').length,
    0,
  ],
  [
    'front matter is a metadata block, not a rule and a heading',
    '---\ntitle: A\n---\n# H',
    (root) => [
      root.querySelector('hr'),
      root.querySelectorAll('h2').length,
      root.querySelector('.vlx-frontmatter code')?.textContent,
    ],
    [null, 0, 'title: A'],
  ],
  [
    'a rule later in the text is no front matter',
    'a\n\n---\ntitle: A\n---\n',
    (root) => root.querySelector('.vlx-frontmatter'),
    null,
  ],
  [
    'footnotes link both ways under ids of their own',
    'a[^x y]\n\n[^x]: note',
    (root) => [
      root.querySelector('.vlx-fnref a')?.getAttribute('href') ?? 'no mark',
      root.querySelector('.vlx-footnote')?.id,
      root.querySelector('.vlx-fnback')?.getAttribute('href'),
      root.querySelector('.vlx-fnback')?.getAttribute('target') ?? null,
    ],
    ['no mark', 'vlx-fn-x', '#vlx-fnref-x', null],
  ],
  [
    'a fence keeps its marks and whole info string',
    '~~~~py linenos\nx = 1\n~~~~',
    attrs('pre', ['data-vlx-fence', 'data-vlx-info']),
    ['~~~~', 'py linenos'],
  ],
  ['empty text gives nothing', '', (root) => root.innerHTML, ''],
  [
    'an inline link opens outside without opener',
    '[a](https://x.test "T")',
    attrs('a', ['href', 'title', 'target', 'rel']),
    ['https://x.test', 'T', '_blank', 'noopener noreferrer'],
  ],
  [
    'a raw link with its own target is overridden',
    '<a href="https://x.test" target="_self">a</a>',
    attrs('a', ['target', 'rel']),
    ['_blank', 'noopener noreferrer'],
  ],
  ['a raw a without href gets no target', '<a name="x">a</a>', attrs('a', ['target', 'rel']), [null, null]],
  [
    'a raw a with an empty href gets no target',
    '<a href="">a</a>',
    attrs('a', ['target', 'rel']),
    [null, null],
  ],
  [
    'a bare address becomes a mailto link',
    'write to me@x.test',
    attrs('a', ['href', 'target']),
    ['mailto:me@x.test', '_blank'],
  ],
  [
    'a coloured span keeps its style',
    'a <span style="color:#ff5a4d">red</span> b',
    (root) => root.querySelector('p')?.innerHTML,
    'a <span style="color:#ff5a4d">red</span> b',
  ],
  [
    'a sized data-URL image keeps source and width',
    '<img src="data:image/png;base64,iVBORw0KGgo=" width="120" alt="x">',
    attrs('img', ['src', 'width']),
    ['data:image/png;base64,iVBORw0KGgo=', '120'],
  ],
  [
    'scripts and event handlers are removed',
    '<script>alert(1)</script>\n\n<p onclick="alert(2)">hi</p>',
    (root) => [root.querySelector('script'), root.querySelector('[onclick]'), root.textContent?.trim()],
    [null, null, 'hi'],
  ],
  [
    'a script URL in a link is removed',
    '[x](javascript:alert(1))',
    (root) => root.querySelector('a')?.getAttribute('href') ?? null,
    null,
  ],
  [
    'style elements cannot restyle the application',
    '<style>body{display:none}</style>\n\ntext',
    (root) => [root.querySelector('style'), root.textContent?.includes('display')],
    [null, false],
  ],
  ['a heading has no id', '## Title', (root) => [root.querySelector('h2')?.outerHTML], ['<h2>Title</h2>']],
  [
    'a single line break stays inside one paragraph',
    'one\ntwo',
    (root) => [root.querySelectorAll('p').length, root.querySelector('br')],
    [1, null],
  ],
  ['two trailing spaces give a br', 'one  \ntwo', (root) => root.querySelectorAll('br').length, 1],
  [
    'a task item has a disabled box and its list no class',
    '- [x] done\n- [ ] open',
    (root) => [
      root.querySelector('ul')?.getAttribute('class') ?? null,
      root.querySelector('li')?.getAttribute('class') ?? null,
      Array.from(root.querySelectorAll('input')).map((box) => [box.disabled, box.hasAttribute('checked')]),
    ],
    [
      null,
      null,
      [
        [true, true],
        [true, false],
      ],
    ],
  ],
  [
    'a relative image source is kept as written, aside, so the page does not fetch it',
    '![a](img/p.png)',
    attrs('img', ['data-vlx-src', 'src', 'alt']),
    ['img/p.png', null, 'a'],
  ],
  ['single and double tildes both strike', '~a~ ~~b~~', (root) => root.querySelectorAll('del').length, 2],
  [
    'a fenced block carries the language class',
    '```js extra\nlet a = 1 < 2;\n```',
    (root) => [root.querySelector('pre > code')?.className, root.querySelector('code')?.textContent],
    ['language-js', 'let a = 1 < 2;\n'],
  ],
  ['a list from 3 has a start', '3. a\n4. b', attrs('ol', ['start']), ['3']],
  [
    'table alignment becomes align',
    '| a | b |\n|:-|:-:|\n| 1 | 2 |',
    (root) => Array.from(root.querySelectorAll('td')).map((cell) => cell.getAttribute('align')),
    ['left', 'center'],
  ],
];

export const writeCases: Array<[name: string, html: string, markdown: string]> = [
  [
    'an edited code block keeps its fence and info string',
    '<pre data-vlx-fence="~~~~" data-vlx-info="py linenos"><code class="language-py">x = 1\n~~~~\n</code></pre>',
    '~~~~~py linenos\nx = 1\n~~~~\n~~~~~',
  ],
  [
    'an edited indented block stays indented',
    '<pre data-vlx-fence=""><code>a\n  b\n</code></pre>',
    '    a\n      b',
  ],
  [
    'formulas, note marks and front matter give back their kept source',
    '<div class="vlx-frontmatter" data-vlx-raw="+++\na = 1\n+++"><pre><code>a = 1</code></pre></div>' +
      '<p>x <span class="vlx-math" data-vlx-raw="$\\alpha\\,b$">shown</span>' +
      '<sup class="vlx-fnref" data-vlx-raw="[^1]"><a>1</a></sup></p>',
    '+++\na = 1\n+++\n\nx $\\alpha\\,b$[^1]',
  ],
  [
    'a note is written as its definition, without its back link',
    '<div class="vlx-footnote" data-vlx-note="n"><a class="vlx-fnback" data-vlx-skip="">n</a><p>one</p><p>two</p></div>',
    '[^n]: one\n\n    two',
  ],
  ['empty', '', ''],
  ['a wrapped paragraph becomes one line', '<p>one\ntwo\n  three</p>', 'one two three'],
  ['headings are atx', '<h1>A</h1><h3>C</h3>', '# A\n\n### C'],
  ['a br inside a heading keeps the heading one line', '<h2>a<br>b</h2><p>c</p>', '## a<br>b\n\nc'],
  [
    'bold and italic in both forms',
    '<p><b>b</b> <strong>s</strong> <i>i</i> <em>e</em></p>',
    '**b** **s** *i* *e*',
  ],
  [
    'bold ending in a point before a letter stays HTML',
    '<p><b>POSIX.</b>Compared and <em>(a)</em>b and x<i>.y</i> <b>fine.</b> z</p>',
    '<strong>POSIX.</strong>Compared and <em>(a)</em>b and x<em>.y</em> **fine.** z',
  ],
  ['whitespace-only bold is dropped', '<p>a<b> </b>b</p>', 'a b'],
  [
    'a coloured span stays HTML',
    '<p>a <span style="color:#ff5a4d">red</span></p>',
    'a <span style="color:#ff5a4d">red</span>',
  ],
  ['a span without style is unwrapped', '<p><span>a</span><span style="">b</span></p>', 'ab'],
  ['a red font becomes a span', '<p><font color="red">r</font></p>', '<span style="color:red">r</span>'],
  [
    'a style width in pixels is rounded',
    '<p><img src="a.png" alt="a" style="width: 320.6px"></p>',
    '<img src="a.png" alt="a" width="321">',
  ],
  [
    'a percentage max-width keeps HTML without width',
    '<p><img src="a.png" style="max-width:100%"></p>',
    '<img src="a.png" alt="">',
  ],
  [
    'an attribute with a quote is escaped',
    '<p><img src="a.png" alt="say &quot;hi&quot; &amp; <go>" width="5"></p>',
    '<img src="a.png" alt="say &quot;hi&quot; &amp; &lt;go&gt;" width="5">',
  ],
  ['a plain image', '<p><img src="a b.png" alt="x" title="T"></p>', '![x](<a b.png> "T")'],
  ['an image without source gives nothing', '<p>a<img alt="x">b</p>', 'ab'],
  ['a link with title', '<p><a href="https://x.test" title="T">x</a></p>', '[x](https://x.test "T")'],
  ['an anchor without href gives its text', '<p><a name="n">x</a></p>', 'x'],
  ['a list from 3 is renumbered', '<ol start="3"><li>a</li><li>b</li><li>c</li></ol>', '3.  a\n4.  b\n5.  c'],
  ['bullets use a dash and three spaces', '<ul><li>a<ul><li>b</li></ul></li></ul>', '-   a\n    -   b'],
  [
    'tight task items',
    '<ul><li><input type="checkbox" checked disabled> a</li><li><input type="checkbox"> b</li></ul>',
    '-   [x] a\n-   [ ] b',
  ],
  ['an editor-made task item without a space', '<ul><li><input type="checkbox">a</li></ul>', '-   [ ] a'],
  [
    'loose task items keep their markers',
    '<ul><li><p><input type="checkbox" checked disabled> a</p></li><li><p><input type="checkbox" disabled> b</p></li></ul>',
    '-   [x] a\n    \n-   [ ] b',
  ],
  ['strikethrough uses one tilde', '<p><del>a</del> <s>b</s> <strike>c</strike></p>', '~a~ ~b~ ~c~'],
  ['a quote', '<blockquote><p>a</p><p>b</p></blockquote>', '> a\n> \n> b'],
  ['a rule', '<p>a</p><hr><p>b</p>', 'a\n\n---\n\nb'],
  ['inline code holding a backtick', '<p><code>a`b</code></p>', '``a`b``'],
  [
    'a fenced block with language',
    '<pre><code class="language-js">let a = 1;\n</code></pre>',
    '```js\nlet a = 1;\n```',
  ],
  [
    'a fence is longer than an indented fence in the code',
    '<pre><code>  ```js\n  x\n  ```\n</code></pre>',
    '````\n  ```js\n  x\n  ```\n````',
  ],
  [
    'a fence is longer than a long fence in the code',
    '<pre><code>`````\n</code></pre>',
    '``````\n`````\n``````',
  ],
  [
    'a highlighted block',
    '<div class="highlight highlight-source-rust"><pre>fn a() {}</pre></div>',
    '```rust\nfn a() {}\n```',
  ],
  [
    'a pipe table with alignment',
    '<table><thead><tr><th align="left">a</th><th>b</th><th align="right">c</th><th align="center">d</th></tr></thead><tbody><tr><td>1</td><td>x|y</td><td>3</td><td>4</td></tr></tbody></table>',
    '| a | b | c | d |\n| :-- | --- | --: | :-: |\n| 1 | x\\|y | 3 | 4 |',
  ],
  [
    'a table without heading row stays HTML',
    '<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>',
    '<table><tbody><tr><td>a</td><td>b</td></tr></tbody></table>',
  ],
  [
    'markdown characters in text are escaped',
    '<p>*a* _b_ [c]</p><p># not</p><p>- not</p><p>1. not</p>',
    '\\*a\\* \\_b\\_ \\[c\\]\n\n\\# not\n\n\\- not\n\n1\\. not',
  ],
  [
    'a less-than that would open a tag is escaped',
    '<p>&lt;select&gt; &lt;/p&gt; &lt;!-- &lt;?x a &lt; b 1&lt;2</p>',
    '\\<select> \\</p> \\<!-- \\<?x a < b 1<2',
  ],
  ['text inside code is not escaped', '<p><code>*a* &lt;b&gt;</code></p>', '`*a* <b>`'],
  [
    'a whole page gives its body text only',
    '<!doctype html><html><head><title>t</title><style>p{color:red}</style></head><body><script>x()</script><p>x</p></body></html>',
    'x',
  ],
];

export interface CaseResult {
  name: string;
  actual: unknown;
  expected: unknown;
}

export function evaluateRenderCases(): CaseResult[] {
  return renderCases.map(([name, markdown, probe, expected]) => {
    // An inert document: its images load nothing.
    const root = document.implementation.createHTMLDocument('').createElement('div');
    root.innerHTML = renderMarkdown(markdown);
    return { name, actual: probe(root), expected };
  });
}

export function evaluateWriteCases(): CaseResult[] {
  return writeCases.map(([name, html, expected]) => ({ name, actual: toMarkdown(html), expected }));
}

// Markdown that survives render → write → render unchanged in meaning.
export const roundTrips: string[] = [
  'a <span style="color:#ff5a4d">red</span> word',
  '- [ ] open\n\n- [x] done',
  '<img src="data:image/png;base64,iVBORw0KGgo=" alt="x" width="321">',
  '1. a\n2. b\n\n> quoted',
  '````\n  ```\n````',
  'text \\<select> stays text',
  'a $x_1$ and $$\\frac{1}{2}$$ b[^1]\n\n[^1]: the note',
  '---\nk: v\n---\n\n```js title=a\nlet a;\n```',
];

export function evaluateRoundTrips(): CaseResult[] {
  return roundTrips.map((markdown) => {
    const once = renderMarkdown(markdown);
    return { name: markdown, actual: renderMarkdown(toMarkdown(once)), expected: once };
  });
}
