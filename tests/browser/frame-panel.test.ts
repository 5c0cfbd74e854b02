import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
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

const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(' ');

const notes = {
  notes: {
    'a.md': '# A\n\nalpha',
    'sub/b.md': words(330),
    'sub/c.txt': words(1100),
    'empty.md': '',
  },
};

const groupNames = (page: Page) => page.locator('.grp-name .grp-t').allTextContents();
const rowNames = (page: Page) => page.locator('.file .nm').allTextContents();
const hint = (page: Page) => page.textContent('.hint');

describe('side panel', () => {
  it('lists a folder, filters by path, collapses with its count and closes rows', async () => {
    const { page, context } = await openApp(rig, { prepare: folderPicker(notes) });
    await openFolderFromMenu(page, 'notes');
    expect(await page.locator('.menu').count()).toBe(0);
    expect(await page.textContent('.grp-name .grp-count')).toBe('4');
    expect(await rowNames(page)).toEqual(['a.md', 'b.md', 'c.txt', 'empty.md']);
    expect(await page.getAttribute('.file:has-text("b.md")', 'data-tip')).toBe('sub/b.md');

    // A folder segment of the path matches; the group name itself does not.
    await page.fill('.search', 'SUB/');
    expect(await rowNames(page)).toEqual(['b.md', 'c.txt']);
    expect(await page.textContent('.grp-count')).toBe('2');
    await page.fill('.search', 'notes');
    expect(await page.textContent('.filelist')).toBe('No files match.');
    await page.click('.search-clear');
    expect(await page.locator('.search-clear').count()).toBe(0);

    await page.click('.grp-name .grp-t');
    expect(await page.locator('.grp-name.collapsed .grp-count').textContent()).toBe('4');
    expect(await page.locator('.file').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('vlx-collapsed'))).toBe('["notes"]');
    await page.click('.grp-name .grp-t');
    expect(await page.locator('.file').count()).toBe(4);

    // Closing a row that is not active does not open it first.
    const active = await page.textContent('.file.on .nm');
    await page.click('.file:has-text("empty.md") .file-x');
    await expect.poll(() => rowNames(page)).toEqual(['a.md', 'b.md', 'c.txt']);
    expect(await page.textContent('.file.on .nm')).toBe(active);
    await context.close();
  });

  it('orders sections by code units and offers refresh only for folders', async () => {
    const { page, context } = await openApp(rig, {
      prepare: folderPicker({ alpha: { 'x.md': 'x' }, Zeta: { 'y.md': 'y' } }),
    });
    await openFolderFromMenu(page, 'alpha');
    await openFolderFromMenu(page, 'Zeta');
    await newDocument(page);
    expect(await groupNames(page)).toEqual(['Drafts', 'Zeta', 'alpha']);
    const refreshable = await page
      .locator('.grp-name')
      .evaluateAll((heads) =>
        heads.map((h) => h.querySelector('.grp-act:not(.grp-x)')?.getAttribute('aria-label')),
      );
    expect(refreshable).toEqual([undefined, 'Refresh Zeta', 'Refresh alpha']);
    expect(
      await page
        .locator('.grp-name .grp-folder')
        .evaluateAll((icons) => icons.map((i) => i.classList.contains('lucide-folder'))),
    ).toEqual([false, true, true]);

    await page.click('.grp-name:has-text("alpha") .grp-act:not(.grp-x)');
    await expect.poll(() => hint(page)).toMatch(/up to date|Refreshed/);
    await page.click('.grp-name:has-text("Zeta") .grp-x');
    await expect.poll(() => groupNames(page)).toEqual(['Drafts', 'alpha']);
    expect(await hint(page)).toBe('Closed \u201CZeta\u201D');
    await context.close();
  });

  it('the empty list invites a first file', async () => {
    const { page, context } = await openApp(rig);
    expect(await page.textContent('.empty-list')).toBe(
      'No files yet.Open a file or folder, or drop .md files anywhere.',
    );
    await context.close();
  });
});

describe('top bar', () => {
  it.each([
    ['empty.md', '0 words', '1 min read'],
    ['b.md', '330 words', '2 min read'],
    ['c.txt', '1,100 words', '5 min read'],
  ])('%s shows %s and %s', async (name, count, minutes) => {
    const { page, context } = await openApp(rig, { prepare: folderPicker(notes) });
    await openFolderFromMenu(page, 'notes');
    await page.click(`.file:has-text("${name}")`);
    const stats = (await page.textContent('.topbar .s'))!;
    expect(stats).toBe(`${count}${minutes}`);
    await context.close();
  });

  async function startRename(page: Page) {
    await page.click('.doc-title .t.editable');
    await page.waitForSelector('.t-input');
    return page.evaluate(() => {
      const input = document.activeElement as HTMLInputElement;
      return [input.className, input.value.slice(input.selectionStart!, input.selectionEnd!)];
    });
  }

  it('renames with Enter and on blur, keeps the name on Escape', async () => {
    const { page, context } = await openApp(rig);
    await newDocument(page);
    expect(await startRename(page)).toEqual(['t-input', 'Untitled']);
    await page.keyboard.type('notes');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.textContent('.doc-title .t')).toBe('notes.md');
    expect(await page.textContent('.file.on .nm')).toBe('notes.md');

    expect(await startRename(page)).toEqual(['t-input', 'notes']);
    await page.keyboard.type('other');
    await page.keyboard.press('Escape');
    expect(await page.textContent('.doc-title .t')).toBe('notes.md');

    await startRename(page);
    await page.keyboard.type('draft');
    await page.click('.stage');
    await expect.poll(() => page.textContent('.doc-title .t')).toBe('draft.md');

    // An empty name is dropped silently.
    await startRename(page);
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Enter');
    expect(await page.textContent('.doc-title .t')).toBe('draft.md');
    await context.close();
  });

  it('the lens switch works without a file and moves its highlight', async () => {
    const { page, context } = await openApp(rig);
    expect(await page.textContent('.doc-title')).toBe('No document open');
    await page.click('.lens .seg:has-text("Raw")');
    expect(await page.getAttribute('.lens .seg.on', 'aria-selected')).toBe('true');
    expect(await page.textContent('.lens .seg.on')).toBe('Raw');
    expect(await page.evaluate(() => (document.querySelector('.glide') as HTMLElement).style.transform)).toBe(
      'translateX(100%)',
    );
    expect(await page.evaluate(() => localStorage.getItem('vlx-view'))).toBe('raw');
    await context.close();
  });
});

describe('Actions menu', () => {
  async function openB() {
    const app = await openApp(rig, {
      prepare: folderPicker(notes),
      init: () => {
        (window as unknown as { printed: number }).printed = 0;
        window.print = () => {
          (window as unknown as { printed: number }).printed += 1;
        };
      },
    });
    await app.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await openFolderFromMenu(app.page, 'notes');
    await app.page.click('.file:has-text("b.md")');
    return app;
  }

  async function choose(page: Page, item: string) {
    await page.click('.actions-btn');
    await page.click(`.menu-item:text-is("${item}")`);
    expect(await page.locator('.menu').count()).toBe(0);
  }

  it('saves, downloads and exports the active document', async () => {
    const { page, context } = await openB();
    await choose(page, 'Save');
    await expect.poll(() => hint(page)).toMatch(/^Saved .*b\.md$/);

    const [md] = await Promise.all([page.waitForEvent('download'), choose(page, 'Save as .md')]);
    expect(md.suggestedFilename()).toBe('b.md');
    await expect.poll(() => hint(page)).toBe('Downloaded b.md');

    const [html] = await Promise.all([page.waitForEvent('download'), choose(page, 'Export to HTML')]);
    expect(html.suggestedFilename()).toBe('b.html');
    await expect.poll(() => hint(page)).toBe('Exported HTML');

    await choose(page, 'Export to PDF');
    await expect.poll(() => hint(page)).toBe('Opening print dialog\u2026');
    await expect.poll(() => page.evaluate(() => (window as unknown as { printed: number }).printed)).toBe(1);
    expect(await page.locator('#printRoot').innerText()).toContain('w329');
    await context.close();
  });

  it('copies the source and the path within the source', async () => {
    const { page, context } = await openB();
    await choose(page, 'Copy source');
    await expect.poll(() => hint(page)).toBe('Source copied');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(words(330));
    await choose(page, 'Copy file path');
    await expect.poll(() => hint(page)).toBe('Path copied: sub/b.md');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('sub/b.md');
    await context.close();
  });

  it('a click outside closes the menu, and opening the other menu closes the first', async () => {
    const { page, context } = await openB();
    await page.click('.actions-btn');
    await page.click('.openmenu-btn');
    // The first menu closes on the press outside it, a render after the click.
    await expect.poll(() => page.locator('.menu').count()).toBe(1);
    expect(await page.locator('.open-menu-wrap .menu').count()).toBe(1);
    await page.click('.topbar');
    await expect.poll(() => page.locator('.menu').count()).toBe(0);
    await context.close();
  });
});
