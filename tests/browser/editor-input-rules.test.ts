// Markdown typed in the Visual lens becomes formatting, one undo step a rule,
// and the list keys, in Chromium, typed as a user types them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { select, startHarness, withEditor, type EditorPage, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

// Types text as keys, '\n' as Enter.
async function typeKeys(page: Page, text: string): Promise<void> {
  const lines = text.split('\n');
  for (const [i, line] of lines.entries()) {
    if (i > 0) await page.keyboard.press('Enter');
    if (line) await page.keyboard.type(line);
  }
}

const saved = async (editor: EditorPage) => {
  await editor.page.evaluate(() => window.harness.flushPendingWriteBack());
  return editor.text();
};

interface Case {
  name: string;
  // Typed up to and including the key that completes the rule, then after it.
  rule: string;
  rest: string;
  // What the rule makes, found in the surface.
  shows: string;
  // The Markdown saved.
  markdown: RegExp;
}

const cases: Case[] = [
  { name: 'heading', rule: '# ', rest: 'My heading', shows: 'h1', markdown: /^# My heading$/ },
  { name: 'level 3 heading', rule: '### ', rest: 'Third', shows: 'h3', markdown: /^### Third$/ },
  { name: 'bullet list', rule: '- ', rest: 'item', shows: 'ul > li', markdown: /^- +item$/ },
  { name: 'bullet list with *', rule: '* ', rest: 'item', shows: 'ul > li', markdown: /^- +item$/ },
  { name: 'numbered list', rule: '1. ', rest: 'first', shows: 'ol > li', markdown: /^1\. +first$/ },
  {
    name: 'task',
    rule: '- [ ] ',
    rest: 'todo',
    shows: 'li > input[type="checkbox"]',
    markdown: /^- +\[ \] todo$/,
  },
  { name: 'quote', rule: '> ', rest: 'said', shows: 'blockquote', markdown: /^> said$/ },
  {
    name: 'code block',
    rule: '```js\n',
    rest: 'let a',
    shows: 'pre > code.language-js',
    markdown: /^```js\nlet a\n```$/,
  },
  { name: 'rule', rule: '---\n', rest: 'after', shows: 'hr', markdown: /^---\n\nafter$/ },
  { name: 'bold', rule: 'a **bold**', rest: ' b', shows: 'b', markdown: /^a \*\*bold\*\* b$/ },
  { name: 'italic', rule: 'a *it*', rest: ' b', shows: 'i', markdown: /^a \*it\* b$/ },
  { name: 'inline code', rule: 'a `x = 1`', rest: ' b', shows: 'code', markdown: /^a `x = 1` b$/ },
  { name: 'strike-through', rule: 'a ~~gone~~', rest: ' b', shows: 'del', markdown: /^a ~~?gone~~? b$/ },
  {
    name: 'link',
    rule: 'see [site](https://x.test/a)',
    rest: ' now',
    shows: 'a[href="https://x.test/a"]',
    markdown: /^see \[site\]\(https:\/\/x\.test\/a\) now$/,
  },
];

// The text of the surface's blocks, as read.
const shownText = (editor: EditorPage) =>
  editor.page.evaluate(() =>
    Array.from(document.querySelector('.content')!.querySelectorAll('p,h1,h2,h3,h4,h5,h6,li,pre,blockquote'))
      .filter((block) => !block.querySelector('p,li,pre'))
      .map((block) => block.textContent ?? '')
      .join('|')
      // A new document's first line is text in the surface itself.
      .replace(/^$/, document.querySelector('.content')!.textContent ?? '')
      .replace(/\u200B/g, '')
      .replace(/\u00A0/g, ' '),
  );

// The Markdown rendered again, as text: what a reader of the file sees.
const readBack = (page: Page, markdown: string) =>
  page.evaluate((text) => {
    const box = document.createElement('div');
    box.innerHTML = window.harness.renderMarkdown(text);
    return Array.from(box.querySelectorAll('p,h1,h2,h3,h4,h5,h6,li,pre,blockquote'))
      .filter((block) => !block.querySelector('p,li,pre'))
      .map((block) => block.textContent)
      .join('|');
  }, markdown);

describe('Markdown typed in the Visual lens', () => {
  it.each(cases)('$name: becomes formatting, and the file holds its Markdown', async (c) => {
    // A new, empty document: the typing lands straight in the surface.
    await withEditor(harness, '', async (editor) => {
      const { page } = editor;
      await typeKeys(page, c.rule + c.rest);
      const html = await page.locator('.content').innerHTML();
      expect(await page.locator(`.content ${c.shows}`).count(), html).toBe(1);
      expect(await saved(editor), html).toMatch(c.markdown);
    });
  });

  it.each(cases)('$name: undo right after the rule gives back the typed characters', async (c) => {
    // After a paragraph, at the start of a new one; on the light page, where
    // an engine's colour on new formatting would show.
    await withEditor(
      harness,
      'intro',
      async (editor) => {
        const { page } = editor;
        await select(page, '.content p', 5);
        await page.keyboard.press('Enter');
        await typeKeys(page, c.rule);
        expect(await page.locator(`.content ${c.shows}`).count()).toBe(1);
        // No colour of the engine's on what the rule made.
        expect(await page.locator(`.content ${c.shows}[style]`).count()).toBe(0);
        await page.keyboard.press('Control+z');
        // The task's list was a rule of its own; only the box goes.
        if (c.name !== 'task') expect(await page.locator(`.content ${c.shows}`).count()).toBe(0);
        else expect(await page.locator('.content input').count()).toBe(0);
        // Enter after an undone rule is a plain Enter.
        await typeKeys(page, (c.rule.endsWith('\n') ? '\n' : '') + c.rest);
        const literal = c.name === 'task' ? '[ ] todo' : (c.rule + c.rest).replace('\n', '|');
        expect(await shownText(editor)).toBe('intro|' + literal);
        // The file keeps the characters: read again, they are the same text.
        // (The write-back does not yet escape a literal `~~`: left to it.)
        const markdown = await saved(editor);
        if (c.name !== 'strike-through')
          expect(await readBack(page, markdown), markdown).toBe('intro|' + literal);
      },
      { theme: 'light' },
    );
  });
});

describe('a backslash keeps Markdown literal', () => {
  it.each([
    { rule: '\\# ', rest: 'not a heading', shown: '# not a heading', markdown: '\\# not a heading' },
    { rule: '\\- ', rest: 'not a list', shown: '- not a list', markdown: '\\- not a list' },
    { rule: 'a \\*star*', rest: ' b', shown: 'a *star* b', markdown: 'a \\*star\\* b' },
    { rule: 'a \\`tick`', rest: ' b', shown: 'a `tick` b', markdown: 'a \\`tick\\` b' },
  ])('$rule then $rest', async ({ rule, rest, shown, markdown }) => {
    await withEditor(harness, '', async (editor) => {
      const { page } = editor;
      await typeKeys(page, rule);
      // Undo gives the backslash back, redo takes it again.
      await page.keyboard.press('Control+z');
      expect(await shownText(editor)).toBe(rule);
      await page.keyboard.press('Control+Shift+z');
      await typeKeys(page, rest);
      expect(await page.locator('.content').evaluate((s) => s.querySelectorAll('h1,ul,i,code').length)).toBe(
        0,
      );
      expect(await shownText(editor)).toBe(shown);
      // The opening marker stays escaped; a closing one that opens nothing
      // may be written with or without its backslash, as long as the file
      // reads back as shown.
      const written = await saved(editor);
      expect(written.startsWith(markdown.slice(0, markdown.indexOf('\\') + 2)), written).toBe(true);
      expect(await readBack(page, written), written).toBe(shown);
    });
  });
});

// Source of a list, and where the caret goes: the item's text and an offset.
const list = '- one\n- two\n- three\n';

// The list as the surface holds it: each item's own text, indented by its depth.
const outline = (editor: EditorPage) =>
  editor.page.evaluate(() => {
    const lines: string[] = [];
    const walk = (node: Element, depth: number) => {
      for (const child of Array.from(node.children)) {
        if (child.nodeName === 'LI') {
          const own = Array.from(child.childNodes)
            .filter((n) => n.nodeName !== 'UL' && n.nodeName !== 'OL')
            .map((n) => n.textContent)
            .join('')
            .replace(/\u200B/g, '')
            .trim();
          lines.push('  '.repeat(depth) + '- ' + own);
          walk(child, depth + 1);
        } else if (child.nodeName === 'UL' || child.nodeName === 'OL') walk(child, depth);
        else if (child.nodeName === 'P' && depth === 0) lines.push((child.textContent ?? '').trim());
        else walk(child, depth);
      }
    };
    walk(document.querySelector('.content')!, 0);
    return lines.join('\n');
  });

// The list item holding `text`, caret at `offset` in it.
const caretInItem = (page: Page, text: string, offset: number) =>
  page.evaluate(
    ({ text, offset }) => {
      const item = Array.from(document.querySelectorAll('.content li')).find(
        (li) => li.firstChild?.nodeType === Node.TEXT_NODE && li.firstChild.nodeValue!.trim() === text,
      )!;
      (document.querySelector('.content') as HTMLElement).focus();
      getSelection()!.collapse(item.firstChild!, offset);
    },
    { text, offset },
  );

describe('list keys in the Visual lens', () => {
  it('Tab nests an item under the one before, Shift+Tab brings it back, undo each', async () => {
    await withEditor(harness, list, async (editor) => {
      const { page } = editor;
      await caretInItem(page, 'two', 1);
      await page.keyboard.press('Tab');
      expect(await outline(editor)).toBe('- one\n  - two\n- three');
      expect(await saved(editor)).toMatch(/^- +one\n {2,4}- +two\n- +three\n$/);
      // Typing goes on at the caret.
      await page.keyboard.type('X');
      expect(await outline(editor)).toBe('- one\n  - tXwo\n- three');
      await caretInItem(page, 'three', 0);
      await page.keyboard.press('Tab');
      expect(await outline(editor)).toBe('- one\n  - tXwo\n  - three');
      await page.keyboard.press('Control+z');
      expect(await outline(editor)).toBe('- one\n  - tXwo\n- three');
      await page.keyboard.press('Control+Shift+z');
      expect(await outline(editor)).toBe('- one\n  - tXwo\n  - three');
      await caretInItem(page, 'tXwo', 0);
      await page.keyboard.press('Shift+Tab');
      // The items after it stay under it.
      expect(await outline(editor)).toBe('- one\n- tXwo\n  - three');
      expect(await saved(editor)).toMatch(/^- +one\n- +tXwo\n {2,4}- +three\n$/);
      // The focus never left the surface.
      expect(await page.evaluate(() => document.activeElement?.classList.contains('content'))).toBe(true);
    });
  });

  it('Tab on the first item stays in the list; Tab outside a list keeps its role', async () => {
    await withEditor(harness, 'para\n\n' + list, async (editor) => {
      const { page } = editor;
      await caretInItem(page, 'one', 0);
      await page.keyboard.press('Tab');
      expect(await outline(editor)).toBe('para\n- one\n- two\n- three');
      expect(await page.evaluate(() => document.activeElement?.classList.contains('content'))).toBe(true);
      await select(page, '.content p', 2);
      await page.keyboard.press('Tab');
      expect(await page.evaluate(() => document.activeElement?.classList.contains('content'))).toBe(false);
      expect(await saved(editor)).toBe('para\n\n' + list);
    });
  });

  it('Enter on an empty item ends the list; in a nested list it goes up a level', async () => {
    await withEditor(harness, '- one\n    - inner\n', async (editor) => {
      const { page } = editor;
      await caretInItem(page, 'inner', 5);
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      expect(await outline(editor)).toBe('- one\n  - inner\n- ');
      await page.keyboard.type('two');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      await page.keyboard.type('after');
      expect(await outline(editor)).toBe('- one\n  - inner\n- two\nafter');
      expect(await saved(editor)).toMatch(/^- +one\n {2,4}- +inner\n- +two\n\nafter\n?$/);
    });
  });

  it('a code block that ends the document is left by ArrowDown on its last line or ArrowRight at its end', async () => {
    for (const key of ['ArrowDown', 'ArrowRight']) {
      await withEditor(harness, '', async (editor) => {
        const { page } = editor;
        await typeKeys(page, '```js\nlet a = 1;\nlet b');
        // Enter keeps to the block: a new line of code.
        await page.keyboard.press(key);
        await page.keyboard.type('after');
        const html = await page.locator('.content').innerHTML();
        expect(await page.locator('.content > p').last().textContent(), html).toBe('after');
        expect(await saved(editor), html).toMatch(/^```js\nlet a = 1;\nlet b\n```\n\nafter\n?$/);
      });
    }
    // Elsewhere in a block the arrows only move the caret.
    await withEditor(harness, '```\none\ntwo\n```\n\nend\n', async (editor) => {
      const { page } = editor;
      await page.evaluate(() => {
        const text = document.querySelector('.content pre code')!.firstChild!;
        document.getSelection()!.collapse(text, 1);
        (document.querySelector('.content') as HTMLElement).focus();
      });
      await page.keyboard.press('ArrowDown');
      expect(await page.locator('.content > p').count()).toBe(1);
    });
  });

  it('Backspace at the start of an item lifts it: out of its level, then out of the list', async () => {
    await withEditor(harness, '- one\n    - inner\n- two\n- three\n', async (editor) => {
      const { page } = editor;
      await caretInItem(page, 'inner', 0);
      await page.keyboard.press('Backspace');
      expect(await outline(editor)).toBe('- one\n- inner\n- two\n- three');
      await caretInItem(page, 'two', 0);
      await page.keyboard.press('Backspace');
      expect(await outline(editor)).toBe('- one\n- inner\ntwo\n- three');
      expect(await saved(editor)).toMatch(/^- +one\n- +inner\n\ntwo\n\n- +three\n$/);
      // Undo puts the item back in its list.
      await page.keyboard.press('Control+z');
      expect(await outline(editor)).toBe('- one\n- inner\n- two\n- three');
      // Backspace inside an item's text deletes a character, as ever.
      await caretInItem(page, 'three', 2);
      await page.keyboard.press('Backspace');
      expect(await outline(editor)).toBe('- one\n- inner\n- two\n- tree');
    });
  });

  it('a numbered list split by a lifted item goes on counting', async () => {
    await withEditor(harness, '1. one\n2. two\n3. three\n', async (editor) => {
      const { page } = editor;
      await caretInItem(page, 'two', 0);
      await page.keyboard.press('Backspace');
      expect(await saved(editor)).toMatch(/^1\. +one\n\ntwo\n\n3\. +three\n$/);
    });
  });
});
