// Editing a long document in the Visual lens, whose blocks sit in sheets of
// about fifty: keys that cross from one sheet to the next behave as in any
// other document, and what they do is written back.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, select, startHarness, type EditorPage, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

const lines = Array.from({ length: 600 }, (_, i) => (i % 60 === 30 ? `## Part ${i}` : `Paragraph ${i}.`));
const text = (all = lines) => all.join('\n\n') + '\n\n[d]: /x\n';

async function withLong(run: (editor: EditorPage, starts: number[]) => Promise<void>) {
  const editor = await openEditor(harness, [{ id: 'd1', text: text() }]);
  try {
    // Where each sheet begins, in blocks.
    const starts = await editor.page.evaluate(() =>
      Array.from(document.querySelectorAll('.content > .sheet')).reduce<number[]>(
        (at, sheet) => [...at, at.at(-1)! + sheet.childElementCount],
        [0],
      ),
    );
    expect(starts.length).toBeGreaterThan(5);
    await run(editor, starts);
    expect(editor.scriptErrors()).toEqual([]);
  } finally {
    await editor.close();
  }
}

const flush = (editor: EditorPage) => editor.page.evaluate(() => window.harness.flushPendingWriteBack());

// The blocks inside the sheets against renderMarkdown of the document's text:
// the first that differs, or null.
const firstDifference = (editor: EditorPage) =>
  editor.page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = window.harness.renderMarkdown(window.harness.store.getState().files[0].text);
    const shown = Array.from(document.querySelectorAll('.content > .sheet > *'));
    const expected = Array.from(box.children);
    const at = shown.findIndex((node, i) => !expected[i] || !node.isEqualNode(expected[i]));
    if (at === -1 && shown.length === expected.length) return null;
    return { at, shown: shown[at]?.outerHTML, expected: expected[at]?.outerHTML };
  });

const lastOfSheet = (n: number) => `.content > .sheet:nth-child(${n}) > :last-child`;
const firstOfSheet = (n: number) => `.content > .sheet:nth-child(${n}) > :first-child`;

describe('Visual lens, a long document', () => {
  it('Enter at the end of a sheet starts a new paragraph there', async () => {
    await withLong(async (editor, starts) => {
      await select(editor.page, lastOfSheet(2), 3);
      await editor.page.keyboard.press('End');
      await editor.page.keyboard.press('Enter');
      await editor.page.keyboard.type('Fresh.');
      await flush(editor);
      const all = [...lines];
      all.splice(starts[2], 0, 'Fresh.');
      expect(await editor.text()).toBe(text(all));
      expect(await firstDifference(editor)).toBeNull();
    });
  });

  it('Backspace at the start of a sheet joins it to the sheet before, and undo parts them again', async () => {
    await withLong(async (editor, starts) => {
      const { page } = editor;
      await select(page, firstOfSheet(2), 0);
      await page.keyboard.press('Backspace');
      await flush(editor);
      const all = [...lines];
      all.splice(starts[1] - 1, 2, all[starts[1] - 1] + all[starts[1]]);
      expect(await editor.text()).toBe(text(all));
      // The engine may wrap the joined text in a span restating the page's
      // colours (in a short document too); the text is what counts.
      expect(await page.locator(lastOfSheet(1)).textContent()).toBe(all[starts[1] - 1]);
      await page.keyboard.press('Control+Z');
      await flush(editor);
      expect(await editor.text()).toBe(text());
    });
  });

  it('arrow keys move the caret from one sheet into the next and back', async () => {
    await withLong(async (editor) => {
      const { page } = editor;
      const caretIn = () =>
        page.evaluate(() => {
          const node = document.getSelection()!.anchorNode!;
          const el = (node.nodeType === 1 ? node : node.parentElement!) as Element;
          return (
            el.closest('.content > .sheet > *')?.textContent ??
            `${el.tagName}.${el.className}:${document.getSelection()!.anchorOffset}`
          );
        });
      const before = await page.locator(lastOfSheet(1)).textContent();
      const after = await page.locator(firstOfSheet(2)).textContent();
      await select(page, lastOfSheet(1), 2);
      await page.keyboard.press('ArrowDown');
      expect(await caretIn()).toBe(after);
      await page.keyboard.press('ArrowUp');
      expect(await caretIn()).toBe(before);
      expect(await editor.dirty()).toBe(false);
    });
  });

  it.each([
    ['Control+End', 'Paragraph 599.Z'],
    ['Control+Home', 'ZParagraph 0.'],
  ])('%s takes the caret to that end of the document, where a key types', async (key, changed) => {
    await withLong(async (editor) => {
      const { page } = editor;
      // From the other end, with the document scrolled there.
      const from =
        key === 'Control+End'
          ? firstOfSheet(1)
          : lastOfSheet(await page.locator('.content > .sheet').count());
      await page.locator(from).scrollIntoViewIfNeeded();
      await select(page, from, 3);
      await page.keyboard.press(key);
      await page.keyboard.type('Z');
      await flush(editor);
      expect(await editor.text()).toBe(
        text(lines.map((line) => (changed.replace('Z', '') === line ? changed : line))),
      );
      await page.keyboard.press(key === 'Control+End' ? 'Control+Shift+Home' : 'Control+Shift+End');
      expect(
        await page.evaluate(
          () =>
            document
              .getSelection()!
              .toString()
              .match(/Paragraph \d+\./g)?.length,
        ),
      ).toBe(lines.filter((l) => l.startsWith('P')).length);
    });
  });

  it('select all takes every sheet: copy has the whole text, delete empties the document', async () => {
    await withLong(async (editor) => {
      const { page } = editor;
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await select(page, firstOfSheet(3), 3);
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Control+C');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      expect(copied.startsWith('Paragraph 0.')).toBe(true);
      expect(copied.trimEnd().endsWith('Paragraph 599.')).toBe(true);
      expect(copied.match(/Paragraph \d+\./g)).toHaveLength(lines.filter((l) => l.startsWith('P')).length);
      await page.keyboard.press('Delete');
      await page.keyboard.type('New');
      await flush(editor);
      expect(await editor.text()).toBe('New\n\n[d]: /x\n');
    });
  });
});
