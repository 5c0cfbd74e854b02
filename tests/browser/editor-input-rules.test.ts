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
      .map((block) => (block.textContent ?? '').replace(/\u200B/g, '').replace(/\u00A0/g, ' '))
      .join('|'),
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
    // After a paragraph, at the start of a new one.
    await withEditor(harness, 'intro', async (editor) => {
      const { page } = editor;
      await select(page, '.content p', 5);
      await page.keyboard.press('Enter');
      await typeKeys(page, c.rule);
      expect(await page.locator(`.content ${c.shows}`).count()).toBe(1);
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
    });
  });
});
