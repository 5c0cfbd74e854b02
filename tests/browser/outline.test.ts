// The outline panel in the web app, on a real README picked at test time:
// the headings listed, a click going there in both lenses, the heading in
// view marked, and the list following an edit.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { packageMarkdownFiles } from '../harness/corpus';
import {
  folderPicker,
  newDocument,
  openApp,
  openFolderFromMenu,
  startRig,
  stopRig,
  type FrameRig,
} from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

// A long README with plain ATX headings and no HTML or setext ones, so the
// list can be told from the text alone.
function longReadme(): string {
  for (const path of packageMarkdownFiles({ docs: false })) {
    const text = readFileSync(path, 'utf8');
    const lines = text.match(/^ {0,3}#{1,6}(\s.*)?$/gm) ?? [];
    const simple = lines.every((line) => /^#{1,6} [A-Za-z][\w .,:'()-]*$/.test(line));
    if (text.length > 20_000 && lines.length >= 8 && simple && !/^=+\s*$|<h\d/im.test(text)) return text;
  }
  throw new Error('no long README with headings among the installed packages');
}

describe('outline', () => {
  it('lists the headings, goes to one in either lens, marks it and follows an edit', async () => {
    const text = longReadme();
    const { page, context } = await openApp(rig, { prepare: folderPicker({ docs: { 'README.md': text } }) });
    try {
      await openFolderFromMenu(page, 'docs');
      await page.click('.file:has-text("README.md")');
      await page.waitForSelector('.content.reader h2, .content.reader h1');
      await page.keyboard.press('Control+Shift+H');
      const items = page.locator('.outline-panel button');
      const rendered = await page.$$eval(
        '.reader > :is(h1,h2,h3,h4,h5,h6), .reader > .sheet > :is(h1,h2,h3,h4,h5,h6)',
        (hs) => hs.map((h) => h.textContent!.trim()),
      );
      expect(await items.allTextContents()).toEqual(rendered);

      // Visual: the chosen heading comes to the top and is marked.
      const pick = Math.floor(rendered.length * 0.7);
      await items.nth(pick).click();
      await expect
        .poll(() => page.$eval('.outline-panel button.on', (b) => b.textContent), { timeout: 3000 })
        .toBe(rendered[pick]);
      const offset = await page.evaluate((i) => {
        const heading = document.querySelectorAll('.reader :is(h1,h2,h3,h4,h5,h6)')[i];
        return (
          heading.getBoundingClientRect().top - document.querySelector('.stage')!.getBoundingClientRect().top
        );
      }, pick);
      expect(Math.abs(offset)).toBeLessThan(80);

      // Raw: the caret goes to the heading's line.
      await page.click('.seg:has-text("Raw")');
      await page.waitForSelector('#editor');
      await items.nth(pick).click();
      const line = await page.$eval('#editor', (area) => {
        const a = area as HTMLTextAreaElement;
        const start = a.value.lastIndexOf('\n', a.selectionStart - 1) + 1;
        return a.value.slice(start, a.value.indexOf('\n', start));
      });
      expect(line.replace(/^#+ /, '').trim()).toBe(rendered[pick]);
      // ... the heading's line comes to the top of the view, not the bottom
      // edge, and it is the one marked. From the first heading down to one
      // well before the end, so that the text below it can fill the view.
      const early = Math.floor(rendered.length * 0.4);
      await items.nth(0).click();
      await items.nth(early).click();
      await expect
        .poll(() => page.$eval('.outline-panel button.on', (b) => b.textContent), { timeout: 3000 })
        .toBe(rendered[early]);
      const rawTop = await page.evaluate((title) => {
        const scroller = document.querySelector('.cm-scroller')!.getBoundingClientRect().top;
        const heading = [...document.querySelectorAll('#editor .cm-line')].find(
          (l) => l.textContent!.replace(/^#+ /, '').trim() === title,
        );
        return heading ? heading.getBoundingClientRect().top - scroller : null;
      }, rendered[early]);
      expect(rawTop).not.toBeNull();
      expect(Math.abs(rawTop!)).toBeLessThan(80);

      // An edit that adds a heading shows in the list.
      await page.click('.seg:has-text("Visual")');
      await page.click('.seg:has-text("Raw")');
      await page.focus('#editor');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('\n\n## Added by the test\n');
      await expect
        .poll(() => items.allTextContents(), { timeout: 3000 })
        .toEqual([...rendered, 'Added by the test']);
    } finally {
      await context.close();
    }
  }, 120_000);

  it('the help lists its key, and that key shows and hides it', async () => {
    const { page, context } = await openApp(rig);
    try {
      await page.click('.rail-foot');
      await page.click('.about-links button:has-text("FAQ")');
      await page.waitForSelector('.help-card');
      const keys = await page.$$eval('.help-keys > div', (rows) =>
        rows.map((row) => [row.querySelector('span')!.textContent, row.querySelector('kbd')!.textContent]),
      );
      expect(keys).toContainEqual(['Outline of the document', '⌘⇧H']);
      // The folder search's key sits beside it in the same list.
      expect(keys).toContainEqual(['Search the open folders', '⌘⇧F']);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.help-card', { state: 'detached' });
      await newDocument(page);
      await page.keyboard.press('Control+Shift+H');
      await page.waitForSelector('.outline-panel');
      await page.keyboard.press('Control+Shift+H');
      await page.waitForSelector('.outline-panel', { state: 'detached' });
    } finally {
      await context.close();
    }
  });
});
