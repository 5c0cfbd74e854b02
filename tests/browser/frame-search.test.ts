// Search across the open folders in the web app, in Chromium, over real
// folders of the origin-private file system: results grouped by file with
// counts, the options, a bad expression, and a click that opens the document
// at the match in either lens.
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { compileQuery, findMatches, type FindOptions } from '../../ui/editor/find';
import { packageMarkdownFiles, root } from '../harness/corpus';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const notes = {
  'a.md': '# Alpha\n\nalpha cat\n\nthe cat again, cat\n',
  'sub/b.md': 'Cat and dog\n',
  'c.md': 'nothing here\n',
};

const summary = (page: import('playwright-core').Page) =>
  page.locator('.search-status > span').first().textContent();

describe('search across folders', () => {
  it('groups matches by file with counts, honours the options and shows a bad expression', async () => {
    const { page, context, errors } = await openApp(rig, { prepare: folderPicker({ notes }) });
    try {
      await openFolderFromMenu(page, 'notes');
      await page.keyboard.press('Control+Shift+F');
      const field = page.locator('.search-panel input[aria-label="Search folders for"]');
      await field.fill('cat');
      await expect.poll(() => summary(page)).toBe('4 matches in 2 files');
      const files = () =>
        page
          .locator('.search-file')
          .evaluateAll((sections) =>
            sections.map((s) => [
              s.querySelector('.search-name')!.textContent,
              s.querySelector('.search-count')!.textContent,
              [...s.querySelectorAll('.search-line')].map((l) => l.textContent),
            ]),
          );
      expect(await files()).toEqual([
        ['a.md', '3', ['3alpha cat', '5the cat again, cat']],
        ['b.md', '1', ['1Cat and dog']],
      ]);
      await page.locator('.search-panel button[aria-label="Match case"]').click();
      await expect.poll(() => summary(page)).toBe('3 matches in 1 file');
      await page.locator('.search-panel button[aria-label="Regular expression"]').click();
      await field.fill('(cat');
      await expect.poll(() => page.locator('.search-panel .find-error').count()).toBe(1);
      await field.fill('c.t|d.g');
      await expect.poll(() => summary(page)).toBe('4 matches in 2 files');
      expect(errors.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it('a click opens the document at that match, in Visual and in Raw', async () => {
    const { page, context } = await openApp(rig, { prepare: folderPicker({ notes }) });
    try {
      await openFolderFromMenu(page, 'notes');
      await page.keyboard.press('Control+Shift+F');
      await page.locator('.search-panel input[aria-label="Search folders for"]').fill('cat');
      await expect.poll(() => summary(page)).toBe('4 matches in 2 files');
      await page.locator('.search-line:has-text("the cat again")').click();
      await expect.poll(() => page.locator('.find-count').textContent()).toBe('2/3');
      expect(await page.locator('.findbar input[aria-label="Find"]').inputValue()).toBe('cat');
      expect(await page.evaluate(() => document.getSelection()?.toString())).toBe('cat');
      expect(await page.locator('.topbar').textContent()).toContain('a.md');

      await page.locator('.lens .seg:nth-of-type(2)').click();
      await page.waitForSelector('#editor');
      await page.locator('.search-line:has-text("Cat and dog")').click();
      await expect.poll(() => page.locator('.find-count').textContent()).toBe('1/1');
      await page.locator('.search-line:has-text("alpha cat")').click();
      await expect.poll(() => page.locator('.find-count').textContent()).toBe('1/3');
      // Raw selects the match at its place in the source.
      expect(
        await page.evaluate(
          () => (document.getElementById('editor') as unknown as HTMLInputElement).selectionStart,
        ),
      ).toBe(notes['a.md'].indexOf('alpha cat') + 6);
      await page.screenshot({ path: 'test-results/frame-search.png' });
    } finally {
      await context.close();
    }
  });

  it('searches again what the app holds: an unsaved edit is found, a file removed from the folder is gone', async () => {
    const { page, context, errors } = await openApp(rig, { prepare: folderPicker({ notes }) });
    try {
      await openFolderFromMenu(page, 'notes');
      await page.keyboard.press('Control+Shift+F');
      await page.locator('.search-panel input[aria-label="Search folders for"]').fill('cat');
      await expect.poll(() => summary(page)).toBe('4 matches in 2 files');
      expect(await page.locator('.search-panel').getAttribute('data-runs-in')).toBe('worker');

      // The worker holds the texts of the last search; the edit must reach it.
      await page.click('.file[data-tip="c.md"]');
      await page.click('.content.reader p');
      await page.keyboard.press('End');
      await page.keyboard.type(' and a cat');
      await page.waitForSelector('.file.on.dirty');
      await expect.poll(() => summary(page)).toBe('5 matches in 3 files');
      expect(
        await page.locator('.search-file:has(.search-name:text-is("c.md")) .search-line').textContent(),
      ).toBe('1nothing here and a cat');

      await page.evaluate(async () => {
        const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('notes');
        await (await dir.getDirectoryHandle('sub')).removeEntry('b.md');
      });
      await page.waitForSelector('.file[data-tip="b.md"]', { state: 'detached', timeout: 15_000 });
      await expect.poll(() => summary(page)).toBe('4 matches in 2 files');
      expect(await page.locator('.search-name').allTextContents()).toEqual(['a.md', 'c.md']);
      expect(errors.errors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it.each([
    {
      engine: 'has no workers',
      init: () => Object.defineProperty(window, 'Worker', { configurable: true, value: undefined }),
      refuse: false,
    },
    { engine: 'cannot load the worker script', init: undefined, refuse: true },
  ])('searches on the page when the engine $engine', async ({ init, refuse }) => {
    const context = await rig.browser.newContext({
      viewport: { width: 1280, height: 820 },
      serviceWorkers: 'block',
    });
    if (refuse) await context.route('**/folderSearch.worker*', (route) => route.fulfill({ status: 404 }));
    const { page } = await openApp(rig, { context, ...(init && { init }), prepare: folderPicker({ notes }) });
    try {
      await openFolderFromMenu(page, 'notes');
      await page.keyboard.press('Control+Shift+F');
      await page.locator('.search-panel input[aria-label="Search folders for"]').fill('cat');
      await expect.poll(() => summary(page)).toBe('4 matches in 2 files');
      expect(await page.locator('.search-panel').getAttribute('data-runs-in')).toBe('page');
      expect(await page.locator('.search-line').allTextContents()).toEqual([
        '3alpha cat',
        '5the cat again, cat',
        '1Cat and dog',
      ]);
    } finally {
      await context.close();
    }
  });

  it('counts in a folder of real READMEs agree with the search run on the files themselves', async () => {
    const picked = packageMarkdownFiles({ docs: false }).slice(0, 60);
    const folder = Object.fromEntries(
      picked.map((path) => [relative(root, path).replace(/[^\w.-]+/g, '_'), readFileSync(path, 'utf8')]),
    );
    const options: FindOptions = { matchCase: false, wholeWord: true, regex: false };
    const pattern = compileQuery('the', options).pattern!;
    const counts = Object.values(folder).map((text) => findMatches(text, pattern, options).length);
    const total = counts.reduce((a, b) => a + b, 0);
    const withHits = counts.filter(Boolean).length;
    const { page, context } = await openApp(rig, { prepare: folderPicker({ real: folder }) });
    try {
      await openFolderFromMenu(page, 'real');
      await page.keyboard.press('Control+Shift+F');
      await page.locator('.search-panel button[aria-label="Whole word"]').click();
      await page.locator('.search-panel input[aria-label="Search folders for"]').fill('the');
      await expect
        .poll(() => summary(page), { timeout: 20_000 })
        .toBe(`${total} matches in ${withHits} file${withHits === 1 ? '' : 's'}`);
    } finally {
      await context.close();
    }
  });
});
