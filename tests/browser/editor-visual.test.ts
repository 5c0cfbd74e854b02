// The Visual lens in Chromium: loading, write-back and every format kind.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, select, startHarness, type EditorPage, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

async function withEditor(text: string, run: (editor: EditorPage) => Promise<void>, extra: string[] = []) {
  const editor = await openEditor(harness, [
    { id: 'd1', text },
    ...extra.map((t, i) => ({ id: `d${i + 2}`, text: t })),
  ]);
  try {
    await run(editor);
    expect(editor.scriptErrors()).toEqual([]);
  } finally {
    await editor.close();
  }
}

const format = (editor: EditorPage, kind: string) =>
  editor.page.evaluate((kind) => window.harness.editor.current!.format(kind as never), kind);
const surfaceHtml = (editor: EditorPage) =>
  editor.page.evaluate(() => document.querySelector<HTMLElement>('.content')!.innerHTML);

describe('Visual lens', () => {
  it('shows the rendered document and writes typing back after a pause', async () => {
    const source = '---\ntitle: x\n---\n\n# Title\n\nSome *text* here.\n\n[r]: https://r.test\n';
    await withEditor(source, async (editor) => {
      const { page } = editor;
      expect(await page.locator('.content h1').textContent()).toBe('Title');
      await page.screenshot({ path: 'test-results/editor-visual.png' });
      await select(page, '.content p', 4);
      await page.keyboard.type(' more');
      expect(await editor.dirty()).toBe(false);
      await page.waitForFunction(() => window.harness.store.getState().files[0].dirty);
      expect(await editor.text()).toBe(
        '---\ntitle: x\n---\n\n# Title\n\nSome more *text* here.\n\n[r]: https://r.test\n',
      );
    });
  });

  it('a row of badges stays a row; a picture alone in its paragraph is a framed block', async () => {
    // The pictures' addresses lead nowhere here: what is judged is how each
    // element is laid out, which does not wait for its picture.
    const text =
      '[![build](https://x.test/b.svg)](https://x.test/1) [![size](https://x.test/s.svg)](https://x.test/2)\n' +
      '[![chat](https://x.test/c.svg)](https://x.test/3)\n\n![diagram](https://x.test/d.png)\n';
    await withEditor(text, async (editor) => {
      const display = (alt: string) =>
        editor.page.$eval(`.reader img[alt="${alt}"]`, (img) => getComputedStyle(img).display);
      for (const alt of ['build', 'size', 'chat']) expect(await display(alt)).toBe('inline-block');
      expect(await display('diagram')).toBe('block');
    });
  });

  it('a click in and out without a change leaves the document clean', async () => {
    await withEditor('* star\n* list\n\nText  with   spaces.\n', async (editor) => {
      await editor.page.click('.content p');
      await editor.page.evaluate(() => (document.activeElement as HTMLElement).blur());
      expect(await editor.dirty()).toBe(false);
      expect(await editor.text()).toBe('* star\n* list\n\nText  with   spaces.\n');
    });
  });

  it('an empty document gets the focus and the placeholder', async () => {
    await withEditor('', async (editor) => {
      expect(await editor.page.evaluate(() => document.activeElement?.classList.contains('content'))).toBe(
        true,
      );
      const placeholder = await editor.page.evaluate(
        () => getComputedStyle(document.querySelector<HTMLElement>('.content')!, '::before').content,
      );
      expect(placeholder).toBe('"Start writing…"');
    });
  });

  it('typing then switching documents within the pause writes into the first only', async () => {
    await withEditor(
      'first',
      async (editor) => {
        const { page } = editor;
        await select(page, '.content p', 5);
        await page.keyboard.type('X');
        // The side panel takes the focus before it opens the other document.
        await page.evaluate(() => {
          (document.activeElement as HTMLElement).blur();
          window.harness.store.getState().openDoc('d2');
        });
        await page.waitForTimeout(300);
        expect(await editor.text('d1')).toBe('firstX');
        expect(await editor.text('d2')).toBe('second');
        expect(await editor.dirty('d2')).toBe(false);
        expect(await page.locator('.content p').textContent()).toBe('second');
      },
      ['second'],
    );
  });

  it('a save runs the pending write-back first', async () => {
    await withEditor('abc', async (editor) => {
      await select(editor.page, '.content p', 3);
      await editor.page.keyboard.type('d');
      await editor.page.evaluate(() => window.harness.flushPendingWriteBack());
      expect(await editor.text()).toBe('abcd');
    });
  });

  it('a ticked box is written ticked', async () => {
    await withEditor('intro', async (editor) => {
      await select(editor.page, '.content p', 5);
      await format(editor, 'task');
      await editor.page.click('.content input[type="checkbox"]');
      expect(await editor.text()).toMatch(/-\s+\[x\] intro/);
    });
  });

  it('the rendering failure is never written back', async () => {
    await withEditor('fine', async (editor) => {
      const { page } = editor;
      await page.evaluate(() => {
        const s = window.harness.store.getState();
        // Text the parser cannot take: not a string.
        s.addSource(
          [
            {
              id: 'bad',
              name: 'bad.md',
              path: 'bad.md',
              group: '',
              text: null as never,
              dirty: false,
              origin: { kind: 'none' },
            },
          ],
          'Bad',
        );
        s.openDoc('bad');
      });
      await page.waitForSelector('.content p[style]');
      expect(await page.locator('.content p').textContent()).toBe('Could not render this markdown.');
      await select(page, '.content p', 3);
      await page.keyboard.type('zz');
      await page.evaluate(() => (document.activeElement as HTMLElement).blur());
      expect(await editor.dirty('bad')).toBe(false);
    });
  });
});

describe('Visual format kinds', () => {
  it('h1 twice stays h1, normal undoes it', async () => {
    await withEditor('para', async (editor) => {
      await select(editor.page, '.content p', 2);
      await format(editor, 'h1');
      expect(await surfaceHtml(editor)).toContain('<h1>para</h1>');
      await format(editor, 'h1');
      expect(await editor.text()).toBe('# para');
      await format(editor, 'normal');
      expect(await editor.text()).toBe('para');
    });
  });

  it('quote toggles, and Enter on an empty quote line leaves the quote', async () => {
    await withEditor('para', async (editor) => {
      const { page } = editor;
      await select(page, '.content p', 2);
      await format(editor, 'quote');
      expect(await editor.text()).toBe('> para');
      await format(editor, 'quote');
      expect(await editor.text()).toBe('para');
      await format(editor, 'quote');
      await select(page, '.content blockquote', 4);
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      await page.keyboard.type('after');
      await page.evaluate(() => (document.activeElement as HTMLElement).blur());
      expect(await editor.text()).toBe('> para\n\nafter');
    });
  });

  it('code with a collapsed caret opens and leaves a code span without zero-width text', async () => {
    await withEditor('a b', async (editor) => {
      const { page } = editor;
      await select(page, '.content p', 2);
      await format(editor, 'code');
      await page.keyboard.type('x');
      await format(editor, 'code');
      await page.keyboard.type('y');
      await page.evaluate(() => (document.activeElement as HTMLElement).blur());
      expect(await editor.text()).toBe('a `x`yb');
      expect(await editor.text()).not.toContain('\u200B');
      expect(await page.evaluate(() => window.harness.store.getState().activeMarks.code)).toBe(false);
    });
  });

  it('bold and italic give ** and *', async () => {
    await withEditor('one two', async (editor) => {
      await select(editor.page, '.content p', 0, 3);
      await format(editor, 'bold');
      expect(await editor.page.evaluate(() => window.harness.store.getState().activeMarks.bold)).toBe(true);
      await select(editor.page, '.content p', 4, 7);
      await format(editor, 'italic');
      expect(await editor.text()).toBe('**one** *two*');
    });
  });

  it('task on an editor-made task list turns it back; list and olist on it', async () => {
    await withEditor('a', async (editor) => {
      await select(editor.page, '.content p', 1);
      await format(editor, 'task');
      expect(await editor.text()).toBe('-   [ ] a');
      await format(editor, 'task');
      expect(await editor.text()).toBe('-   a');
      await format(editor, 'task');
      await format(editor, 'list');
      expect(await editor.text()).toBe('-   a');
      await format(editor, 'task');
      await format(editor, 'olist');
      expect(await editor.text()).toBe('1.  a');
    });
  });

  // Chromium's list commands now and then wrap the moved text in a span that
  // restates the page's background (and text) colour; the span here stands in
  // for that, next to a colour of the user's own.
  it('spans that only restate the colours behind them are dropped; a colour of the user is kept', async () => {
    const source = 'keep <span style="color: rgb(255, 90, 77);">red</span> and plain\n';
    await withEditor(source, async (editor) => {
      const { page } = editor;
      // The page colour, once the stage has finished fading into it.
      await page.waitForFunction(() => document.querySelector('.stage')!.getAnimations().length === 0);
      await page.evaluate(() => {
        const p = document.querySelector('.content p')!;
        const text = p.lastChild!;
        const noise = document.createElement('span');
        const style = getComputedStyle(document.querySelector('.stage')!);
        noise.setAttribute(
          'style',
          `background-color: ${style.backgroundColor}; color: ${getComputedStyle(p).color};`,
        );
        noise.appendChild(text);
        p.appendChild(noise);
      });
      await page.evaluate(() => (document.querySelector<HTMLElement>('.content') as HTMLElement).blur());
      expect(await editor.text()).toBe(source);
      await select(page, '.content p', 0);
      await format(editor, 'list');
      expect(await surfaceHtml(editor)).not.toContain('background');
      expect(await editor.text()).toBe(
        '-   keep <span style="color: rgb(255, 90, 77);">red</span> and plain\n',
      );
    });
  });

  it('task on a rendered task list keeps it a task list without a second box', async () => {
    await withEditor('- [ ] a\n- [x] b\n', async (editor) => {
      await select(editor.page, '.content li', 1);
      await format(editor, 'task');
      expect(await editor.page.locator('.content input').count()).toBe(2);
      expect(await editor.page.locator('.content ul.contains-task-list').count()).toBe(1);
      expect(await editor.text()).toBe('- [ ] a\n- [x] b\n');
    });
  });

  it('a block command on an empty surface makes a paragraph first', async () => {
    await withEditor('', async (editor) => {
      await format(editor, 'h2');
      await editor.page.keyboard.type('Head');
      await editor.page.evaluate(() => (document.activeElement as HTMLElement).blur());
      expect(await editor.text()).toBe('## Head');
    });
  });

  it('hr, undo and redo', async () => {
    await withEditor('a', async (editor) => {
      await select(editor.page, '.content p', 1);
      await format(editor, 'hr');
      expect(await editor.text()).toContain('---');
      await format(editor, 'undo');
      expect(await editor.text()).toBe('a');
      await format(editor, 'redo');
      expect(await editor.text()).toContain('---');
    });
  });

  it('colour wraps a selection, the default colour removes the whole run', async () => {
    await withEditor('one two three', async (editor) => {
      const color = (c: string) =>
        editor.page.evaluate((c) => window.harness.editor.current!.applyColor(c), c);
      await select(editor.page, '.content p', 4, 7);
      await color('#ff5a4d');
      expect(await editor.text()).toBe('one <span style="color: rgb(255, 90, 77);">two</span> three');
      await select(editor.page, '.content span', 1, 2);
      await color('');
      expect(await editor.text()).toBe('one two three');
    });
  });
});
