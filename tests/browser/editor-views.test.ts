// Where the view and the marks stand as a user moves around: another document
// starts at its top, closing Find leaves the view at the match, and the Bold
// button lights up for bold text only, not for a heading's own weight.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, select, startHarness, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

const long = (word: string) =>
  Array.from({ length: 300 }, (_, i) => `Paragraph ${i} of ${word}, long enough to wrap in the view.`).join(
    '\n\n',
  ) + `\n\nThe needle sits at the end of ${word}.\n`;

// The scrolling box of each lens: the stage in Visual, the editor's own in Raw.
const scroller = (view: string) =>
  view === 'raw'
    ? document.querySelector<HTMLElement>('.cm-scroller')!
    : document.querySelector<HTMLElement>('.stage')!;

describe.each(['visual', 'raw'] as const)('in the %s lens', (view) => {
  it('another document opens at its top', async () => {
    const editor = await openEditor(
      harness,
      [
        { id: 'a', text: long('a') },
        { id: 'b', text: long('b') },
      ],
      { view },
    );
    const { page } = editor;
    try {
      await page.evaluate(
        ([fn, view]) =>
          (new Function(`return (${fn})`)() as (v: string) => HTMLElement)(view).scrollTo(0, 3000),
        [scroller.toString(), view],
      );
      const before = await page.evaluate(
        ([fn, view]) => (new Function(`return (${fn})`)() as (v: string) => HTMLElement)(view).scrollTop,
        [scroller.toString(), view],
      );
      expect(before).toBeGreaterThan(1000);
      await page.evaluate(() => window.harness.store.getState().openDoc('b'));
      await page.waitForFunction(() =>
        document.querySelector('.stage')!.textContent!.includes('Paragraph 0 of b'),
      );
      const after = await page.evaluate(
        ([fn, view]) => (new Function(`return (${fn})`)() as (v: string) => HTMLElement)(view).scrollTop,
        [scroller.toString(), view],
      );
      expect(after).toBe(0);
      expect(editor.scriptErrors()).toEqual([]);
    } finally {
      await editor.close();
    }
  });

  it('closing Find leaves the view at the match, selected', async () => {
    const editor = await openEditor(harness, [{ id: 'a', text: long('a') }], { view });
    const { page } = editor;
    const top = () =>
      page.evaluate(
        ([fn, view]) => (new Function(`return (${fn})`)() as (v: string) => HTMLElement)(view).scrollTop,
        [scroller.toString(), view],
      );
    try {
      await page.evaluate(() => window.harness.editor.current!.openFind());
      await page.locator('.findbar input').fill('needle');
      await expect.poll(() => page.locator('.find-count').textContent()).toBe('1/1');
      await expect.poll(top).toBeGreaterThan(1000);
      const atMatch = await top();
      await page.keyboard.press('Escape');
      expect(await page.locator('.findbar').count()).toBe(0);
      // A frame for any scroll the focus would cause.
      await page.evaluate(() => new Promise(requestAnimationFrame));
      expect(Math.abs((await top()) - atMatch)).toBeLessThan(40);
      expect(await page.evaluate(() => document.getSelection()!.toString())).toBe('needle');
      expect(editor.scriptErrors()).toEqual([]);
    } finally {
      await editor.close();
    }
  });
});

describe('the Bold button', () => {
  it.each([
    ['a heading', '# Plain heading\n\ntext', 'h1', false],
    ['bold inside a heading', '## A **strong** word\n\ntext', 'h2 strong', true],
    ['a paragraph', 'plain text', 'p', false],
    ['bold in a paragraph', 'some **bold** text', 'p strong', true],
  ])('in %s', async (_, text, selector, bold) => {
    const editor = await openEditor(harness, [{ id: 'a', text }]);
    try {
      await select(editor.page, `.content ${selector}`, 2);
      await expect
        .poll(() => editor.page.evaluate(() => window.harness.store.getState().activeMarks.block))
        .not.toBe('');
      await editor.page.evaluate(() => new Promise(requestAnimationFrame));
      expect(await editor.page.evaluate(() => window.harness.store.getState().activeMarks.bold)).toBe(bold);
    } finally {
      await editor.close();
    }
  });
});
