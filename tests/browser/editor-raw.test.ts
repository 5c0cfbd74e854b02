// The Raw lens and find, in Chromium.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  applyColor,
  format,
  select,
  selectRaw,
  startHarness,
  toast,
  withEditor,
  type EditorPage,
  type Harness,
} from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

const raw = { view: 'raw' as const };
// The source as the Raw lens draws it, line by line.
const shownText = (editor: EditorPage) =>
  editor.page.evaluate(() =>
    Array.from(document.querySelectorAll('#editor .cm-line'))
      .map((line) => line.textContent)
      .join('\n'),
  );

describe('Raw lens', () => {
  it('commands edit the text through the text area, so undo reverses them', async () => {
    await withEditor(
      harness,
      'one\n\ntwo',
      async (editor) => {
        await selectRaw(editor, 0, 8);
        await format(editor, 'olist');
        expect(await editor.text()).toBe('1. one\n\n2. two');
        expect(await editor.dirty()).toBe(true);
        await format(editor, 'undo');
        expect(await shownText(editor)).toBe('one\n\ntwo');
        await format(editor, 'redo');
        expect(await shownText(editor)).toBe('1. one\n\n2. two');
      },
      raw,
    );
  });

  it('bold with nothing selected leaves the caret between the markers', async () => {
    await withEditor(
      harness,
      'ab',
      async (editor) => {
        await selectRaw(editor, 1);
        await format(editor, 'bold');
        await editor.page.keyboard.type('x');
        expect(await editor.text()).toBe('a**x**b');
      },
      raw,
    );
  });

  it('hr in the middle of a line', async () => {
    await withEditor(
      harness,
      'abcd',
      async (editor) => {
        await selectRaw(editor, 2);
        await format(editor, 'hr');
        expect(await editor.text()).toBe('ab\n\n---\n\ncd');
      },
      raw,
    );
  });

  it('colour wraps and unwraps; nothing selected asks for a selection', async () => {
    await withEditor(
      harness,
      'one two',
      async (editor) => {
        await selectRaw(editor, 4);
        await applyColor(editor, '#ff5a4d');
        expect(await toast(editor)).toBe('Select some text first');
        expect(await editor.dirty()).toBe(false);
        await selectRaw(editor, 4, 7);
        await applyColor(editor, '#ff5a4d');
        expect(await editor.text()).toBe('one <span style="color:#ff5a4d">two</span>');
        await selectRaw(editor, 0, (await editor.text()).length);
        await applyColor(editor, '');
        expect(await editor.text()).toBe('one two');
      },
      raw,
    );
  });

  it.each([
    ['CRLF', 'a\r\nb\r\n', 'a!\r\nx\r\nb\r\n', '1. a!\r\n2. x\r\n3. b\r\n'],
    ['LF', 'a\nb\n', 'a!\nx\nb\n', '1. a!\n2. x\n3. b\n'],
    ['mixed', 'a\nb\r\nc', 'a!\nx\nb\r\nc', '1. a!\n2. x\n3. b\r\n4. c'],
    ['lone CR', 'a\rb', 'a!\rx\rb', '1. a!\r2. x\r3. b'],
  ])(
    'a %s document keeps its line breaks through typing, Enter, a command and undo',
    async (_, text, typed, listed) => {
      await withEditor(
        harness,
        text,
        async (editor) => {
          await selectRaw(editor, 1);
          await editor.page.keyboard.type('!');
          await editor.page.keyboard.press('Enter');
          await editor.page.keyboard.type('x');
          expect(await editor.text()).toBe(typed);
          await selectRaw(editor, 0, typed.replace(/\r\n?/g, '\n').trimEnd().length);
          await format(editor, 'olist');
          expect(await editor.text()).toBe(listed);
          await format(editor, 'undo');
          expect(await editor.text()).toBe(typed);
        },
        raw,
      );
    },
  );

  it('Tab and Shift+Tab move list items in and out; elsewhere Tab leaves the editor', async () => {
    await withEditor(
      harness,
      '- one\n- two\n\nplain',
      async (editor) => {
        const { page } = editor;
        await selectRaw(editor, 8);
        await page.keyboard.press('Tab');
        expect(await editor.text()).toBe('- one\n  - two\n\nplain');
        await page.keyboard.press('Shift+Tab');
        expect(await editor.text()).toBe('- one\n- two\n\nplain');
        await selectRaw(editor, 16);
        await page.keyboard.press('Tab');
        expect(await editor.text()).toBe('- one\n- two\n\nplain');
        expect(await page.evaluate(() => document.activeElement?.id ?? '')).not.toBe('editor');
      },
      raw,
    );
  });

  it('link and image insertion through the dialog', async () => {
    await withEditor(
      harness,
      'see here',
      async (editor) => {
        const { page } = editor;
        await selectRaw(editor, 4, 8);
        await format(editor, 'link');
        await page.locator('.dlg input[inputmode="url"]').fill('https://x.test');
        await page.keyboard.press('Enter');
        expect(await editor.text()).toBe('see [here](https://x.test)');
        await selectRaw(editor, 0);
        await format(editor, 'img');
        await page.locator('.dlg input[inputmode="url"]').fill('p.png');
        await page.keyboard.press('Enter');
        expect(await editor.text()).toBe('![alt text](p.png)see [here](https://x.test)');
      },
      raw,
    );
  });
});

describe('find', () => {
  const openFind = (editor: EditorPage) =>
    editor.page.evaluate(() => window.harness.editor.current!.openFind());
  const count = (editor: EditorPage) => editor.page.locator('.find-count').textContent();

  it('finds non-overlapping matches in capitals and wraps both ways (Raw)', async () => {
    await withEditor(
      harness,
      'aaaa\nAA',
      async (editor) => {
        const { page } = editor;
        await openFind(editor);
        await page.locator('.findbar input').fill('aa');
        expect(await count(editor)).toBe('1/3');
        await page.keyboard.press('Shift+Enter');
        expect(await count(editor)).toBe('3/3');
        expect(
          await page.evaluate(
            () => (document.getElementById('editor') as HTMLTextAreaElement).selectionStart,
          ),
        ).toBe(5);
        await page.keyboard.press('Enter');
        expect(await count(editor)).toBe('1/3');
        await page.locator('.findbar input').fill('zz');
        expect(await count(editor)).toBe('0/0');
        await page.keyboard.press('Escape');
        expect(await page.locator('.findbar').count()).toBe(0);
      },
      raw,
    );
  });

  it('matches across two paragraphs in Visual, highlights and searches per character', async () => {
    await withEditor(harness, 'first end\n\nstart second', async (editor) => {
      const { page } = editor;
      await openFind(editor);
      await page.locator('.findbar input').pressSequentially('endst');
      await expect.poll(() => count(editor)).toBe('1/1');
      const highlighted = () =>
        page.evaluate(() => {
          const highlight = CSS.highlights.get('vlx-find');
          return highlight ? [...highlight][0].toString().replace(/\n/g, '') : null;
        });
      expect(await highlighted()).toBe('endst');
      expect(await page.locator('.findbar input').inputValue()).toBe('endst');
      expect(await editor.text()).toBe('first end\n\nstart second');
      expect(await page.evaluate(() => CSS.highlights.has('vlx-find'))).toBe(true);
      await page.screenshot({ path: 'test-results/editor-find.png' });
      await page.locator('.findbar button[aria-label="Close find"]').click();
      expect(await page.evaluate(() => CSS.highlights.has('vlx-find'))).toBe(false);
    });
  });

  it('a selected word starts the search; 61 selected characters start empty', async () => {
    const long = 'x'.repeat(61);
    await withEditor(harness, `word and ${long}`, async (editor) => {
      const { page } = editor;
      await select(page, '.content p', 0, 4);
      await openFind(editor);
      await page.waitForFunction(() => document.querySelector('.find-count')?.textContent === '1/1');
      expect(await page.locator('.findbar input').inputValue()).toBe('word');
      expect(await page.evaluate(() => document.activeElement?.matches('.findbar input'))).toBe(true);
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.findbar').count()).toBe(0);
      await select(page, '.content p', 9, 70);
      await openFind(editor);
      expect(await page.locator('.findbar input').inputValue()).toBe('');
    });
  });
});
