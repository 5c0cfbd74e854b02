// Find and replace in both lenses, in Chromium: the options, `$1` groups, a
// bad expression, Replace all as one undo step, and a Visual replacement that
// changes text, never markup, and only the blocks it touched.
import { readFileSync, statSync } from 'node:fs';
import { relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { packageMarkdownFiles, root } from '../harness/corpus';
import { format, startHarness, toast, withEditor, type EditorPage, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

interface Options {
  matchCase?: boolean;
  wholeWord?: boolean;
  regex?: boolean;
}

const labels = { matchCase: 'Match case', wholeWord: 'Whole word', regex: 'Regular expression' } as const;

// Opens find with replace as Ctrl+H does, switches the options on by their
// buttons and fills both fields.
async function openReplace(editor: EditorPage, query: string, replacement: string, options: Options = {}) {
  const { page } = editor;
  await page.evaluate(() => window.harness.editor.current!.openFind(true));
  await page.locator('.findbar input[aria-label="Find"]').fill(query);
  for (const key of Object.keys(labels) as (keyof Options)[])
    if (options[key]) await page.locator(`.findbar button[aria-label="${labels[key]}"]`).click();
  await page.locator('.findbar input[aria-label="Replace with"]').fill(replacement);
}

const count = (editor: EditorPage) => editor.page.locator('.find-count').textContent();
const replaceAll = (editor: EditorPage) =>
  editor.page.locator('.findbar button[aria-label="Replace all"]').click();
const flush = (editor: EditorPage) => editor.page.evaluate(() => window.harness.flushPendingWriteBack());

const cases: [string, string, string, string, Options, string][] = [
  ['letter case ignored', 'Cat cat CAT', 'cat', 'dog', {}, 'dog dog dog'],
  ['letter case kept', 'Cat cat CAT', 'cat', 'dog', { matchCase: true }, 'Cat dog CAT'],
  ['whole words only', 'cat concat cat2 cat.', 'cat', 'dog', { wholeWord: true }, 'dog concat cat2 dog.'],
  ['whole words beyond ASCII', 'über überall Über', 'über', 'X', { wholeWord: true }, 'X überall X'],
  ['a plain query is no expression', 'a.b axb', 'a.b', '$1', {}, '$1 axb'],
  [
    'expression with groups',
    'on 2024-01-05.',
    '(\\d+)-(\\d+)-(\\d+)',
    '$3/$2/$1',
    { regex: true },
    'on 05/01/2024.',
  ],
  ['named group, $& and $$', 'tea@x', '(?<w>\\w+)@x', '$<w>: $& $$5', { regex: true }, 'tea: tea@x $5'],
  ['an empty match prefixes each line', 'a\nb\n', '^(?=.)', '> ', { regex: true }, '> a\n> b\n'],
  ['\\n in the replacement breaks the line', 'a, b', ',\\s*', '\\n', { regex: true }, 'a\nb'],
  ['expression and whole word', 'cat cats cat', 'cats?', 'X', { regex: true, wholeWord: true }, 'X X X'],
];

describe('replace in the Raw lens', () => {
  it.each(cases)('%s', async (_name, text, query, replacement, options, expected) => {
    await withEditor(
      harness,
      text,
      async (editor) => {
        await openReplace(editor, query, replacement, options);
        await replaceAll(editor);
        expect(await editor.text()).toBe(expected);
        expect(await editor.dirty()).toBe(true);
      },
      { view: 'raw' },
    );
  });

  it('Replace all is one undo step; Replace does the current one and moves on', async () => {
    await withEditor(
      harness,
      'cat\ncat cat\n',
      async (editor) => {
        await openReplace(editor, 'cat', 'dog');
        await replaceAll(editor);
        expect(await editor.text()).toBe('dog\ndog dog\n');
        await format(editor, 'undo');
        expect(await editor.text()).toBe('cat\ncat cat\n');
        const { page } = editor;
        await page.locator('.findbar input[aria-label="Find"]').fill('cat');
        await page.locator('.findbar input[aria-label="Replace with"]').press('Enter');
        expect(await editor.text()).toBe('dog\ncat cat\n');
        expect(await count(editor)).toBe('1/2');
        // The focus stays in the field, so Enter goes on.
        await page.keyboard.press('Enter');
        expect(await editor.text()).toBe('dog\ndog cat\n');
        await page.keyboard.press('Control+Enter');
        expect(await editor.text()).toBe('dog\ndog dog\n');
        expect(await count(editor)).toBe('0/0');
      },
      { view: 'raw' },
    );
  });

  it('a bad expression shows why and replaces nothing', async () => {
    await withEditor(
      harness,
      'a (b) c',
      async (editor) => {
        const { page } = editor;
        await openReplace(editor, '(b', 'x', { regex: true });
        const error = page.locator('.findbar .find-error');
        await expect.poll(() => error.textContent()).toMatch(/\S/);
        expect(await page.locator('.findbar input[aria-label="Find"]').getAttribute('aria-invalid')).toBe(
          'true',
        );
        await replaceAll(editor);
        await page.locator('.findbar button[aria-label="Replace"]').click();
        expect(await editor.text()).toBe('a (b) c');
        // Turning the expression off searches the same text as it is.
        await page.locator('.findbar button[aria-label="Regular expression"]').click();
        expect(await error.count()).toBe(0);
        expect(await count(editor)).toBe('1/1');
        await page.locator('.findbar input[aria-label="Find"]').fill('(b)');
        await replaceAll(editor);
        expect(await editor.text()).toBe('a x c');
      },
      { view: 'raw' },
    );
  });
});

describe('replace in the Visual lens', () => {
  it.each(cases.filter(([name]) => !name.includes('line')))(
    '%s',
    async (_name, text, query, replacement, options, expected) => {
      await withEditor(harness, text, async (editor) => {
        await openReplace(editor, query, replacement, options);
        await replaceAll(editor);
        await flush(editor);
        expect(await editor.text()).toBe(expected);
      });
    },
  );

  it('changes text inside formatting and links, never the markup, and only the blocks it touched', async () => {
    const source =
      '---\ntitle: keep\n---\n\nSetext title\n============\n\n* star item\n* another\n\n' +
      'A cat is **a cat** and [cat](https://cat.test) with `cat`.\n\n' +
      'See <https://x.test> and [ref][r], caf&eacute;\n\n[r]: https://r.test\n';
    await withEditor(harness, source, async (editor) => {
      await openReplace(editor, 'cat', 'dog', { wholeWord: true });
      expect(await count(editor)).toBe('1/4');
      await replaceAll(editor);
      await flush(editor);
      expect(await editor.text()).toBe(
        source.replace(
          'A cat is **a cat** and [cat](https://cat.test) with `cat`.',
          'A dog is **a dog** and [dog](https://cat.test) with `dog`.',
        ),
      );
      expect(await toast(editor)).toBe('Replaced 4 occurrences');
      expect(await editor.page.locator('.content a[href="https://cat.test"]').textContent()).toBe('dog');
    });
  });

  it('Replace all is one undo step, by the key and by the toolbar, and redo puts it back', async () => {
    const source = '# The cat\n\nOne cat, two cats.\n\nA cat again.\n';
    await withEditor(harness, source, async (editor) => {
      const { page } = editor;
      await openReplace(editor, 'cat', 'dog', { wholeWord: true });
      await replaceAll(editor);
      await flush(editor);
      const replaced = source.replace(/\bcat\b/g, 'dog');
      expect(await editor.text()).toBe(replaced);
      await page.locator('.content p').first().click();
      await page.keyboard.press('Control+z');
      await flush(editor);
      expect(await page.locator('.content').textContent()).not.toContain('dog,');
      expect(await editor.text()).toBe(source);
      await page.keyboard.press('Control+Shift+z');
      await flush(editor);
      expect(await editor.text()).toBe(replaced);
      await format(editor, 'undo');
      await flush(editor);
      expect(await editor.text()).toBe(source);
    });
  });

  it('typing after Replace all is undone first, then the replacement', async () => {
    await withEditor(harness, 'cat and cat\n\nlast line\n', async (editor) => {
      const { page } = editor;
      await openReplace(editor, 'cat', 'dog');
      await replaceAll(editor);
      const last = page.locator('.content p').nth(1);
      await last.click();
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await flush(editor);
      expect(await editor.text()).toBe('dog and dog\n\nlast line!\n');
      await page.keyboard.press('Control+z');
      await flush(editor);
      expect(await editor.text()).toBe('dog and dog\n\nlast line\n');
      await page.keyboard.press('Control+z');
      await flush(editor);
      expect(await editor.text()).toBe('cat and cat\n\nlast line\n');
    });
  });

  it('Replace changes the current occurrence in the source, not the word in a link address before it', async () => {
    const source = 'A [cat](cat.md) and a cat.\n\nLast cat.\n';
    await withEditor(harness, source, async (editor) => {
      const { page } = editor;
      await openReplace(editor, 'cat', 'dog', { wholeWord: true });
      expect(await count(editor)).toBe('1/3');
      const field = page.locator('.findbar input[aria-label="Replace with"]');
      await field.press('Enter');
      await field.press('Enter');
      await flush(editor);
      expect(await editor.text()).toBe('A [dog](cat.md) and a dog.\n\nLast cat.\n');
      expect(await count(editor)).toBe('1/1');
    });
  });

  it('an occurrence over the edge of two blocks is found but left as it is', async () => {
    await withEditor(harness, 'first end\n\nstart second\n', async (editor) => {
      await openReplace(editor, 'endst', 'X');
      expect(await count(editor)).toBe('1/1');
      await replaceAll(editor);
      await flush(editor);
      expect(await editor.text()).toBe('first end\n\nstart second\n');
      expect(await toast(editor)).toMatch(/Replaced 0 occurrences \(1 left/);
      expect(editor.scriptErrors()).toEqual([]);
    });
  });
});

// Real READMEs of installed packages, picked when the test runs: the one with
// the word most often inside link addresses (which must stay as they are),
// and the two with the word most often.
const word = /(?<![\p{L}\p{N}\p{M}_])x?the(?![\p{L}\p{N}\p{M}_])/giu;
function realDocuments(): [string, string][] {
  const inAddresses = /\]\([^)\s]*(?<![\p{L}\p{N}\p{M}_])the(?![\p{L}\p{N}\p{M}_])[^)\s]*\)/giu;
  const scored = packageMarkdownFiles({ docs: false })
    .filter((path) => statSync(path).size < 40_000)
    .map((path) => {
      const text = readFileSync(path, 'utf8');
      return { path, text, all: text.match(word)?.length ?? 0, links: text.match(inAddresses)?.length ?? 0 };
    });
  const byLinks = [...scored].sort((a, b) => b.links - a.links || b.all - a.all)[0];
  const byCount = scored.filter((d) => d !== byLinks).sort((a, b) => b.all - a.all);
  return [byLinks, ...byCount.slice(0, 2)].map((d) => [relative(root, d.path), d.text]);
}

// What a page shows of a document: its text and where its links and
// pictures lead.
const shown = (editor: EditorPage) =>
  editor.page.evaluate(() => {
    const content = document.querySelector('.content')!;
    return {
      text: content.textContent,
      targets: Array.from(content.querySelectorAll('a[href], img[src]'), (el) =>
        el.getAttribute(el.tagName === 'A' ? 'href' : 'src'),
      ),
    };
  });

describe('Replace all over real documents in the Visual lens', () => {
  it.each(realDocuments())('%s', async (_path, source) => {
    let replaced = '';
    let surface: Awaited<ReturnType<typeof shown>> | null = null;
    await withEditor(harness, source, async (editor) => {
      await openReplace(editor, 'the', 'Xthe', { wholeWord: true });
      const before = await shown(editor);
      await replaceAll(editor);
      await flush(editor);
      replaced = await editor.text();
      surface = await shown(editor);
      expect(await editor.dirty()).toBe(true);
      expect(surface.targets).toEqual(before.targets);
      // Only the words changed: every line of the source is the same line
      // with some of its occurrences replaced.
      const lines = (text: string) => text.replace(word, '\u0001').split(/\r?\n/);
      expect(lines(replaced)).toEqual(lines(source));
      expect(replaced).not.toBe(source);
      // One undo gives the exact source back.
      await format(editor, 'undo');
      await flush(editor);
      expect(await editor.text()).toBe(source);
    });
    // The written-back source shows what the surface showed after the
    // replacement, links and all.
    await withEditor(harness, replaced, async (editor) => {
      expect(await shown(editor)).toEqual(surface);
    });
  });
});
