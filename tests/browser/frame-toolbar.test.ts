import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  folderPicker,
  openApp,
  openFolderFromMenu,
  startRig,
  stopRig,
  type FrameRig,
  type OpenOptions,
} from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const sample = '# Title\n\n## Second\n\nplain **strong** text\n\n> quoted line\n\n- item one\n';

// Opens a folder holding one document and makes it active.
async function openDoc(text = sample, options: OpenOptions = {}) {
  const app = await openApp(rig, { ...options, prepare: folderPicker({ docs: { 'doc.md': text } }) });
  await openFolderFromMenu(app.page, 'docs');
  await app.page.waitForSelector('.reader');
  return app;
}

// Puts the caret (or a selection) into the first element matching the
// selector inside the Visual surface.
async function caretIn(page: Page, selector: string, select = false) {
  await page.evaluate(
    ([sel, whole]) => {
      const el = document.querySelector(`.reader ${sel}`)!;
      const text = el.firstChild ?? el;
      (document.querySelector('.reader') as HTMLElement).focus();
      const range = document.createRange();
      if (whole) range.selectNodeContents(el);
      else range.setStart(text, 1);
      getSelection()!.removeAllRanges();
      getSelection()!.addRange(range);
      document.dispatchEvent(new Event('selectionchange'));
    },
    [selector, select] as const,
  );
}

const styleLabel = (page: Page) => page.textContent('.ts-label');
const hint = (page: Page) => page.textContent('.hint');

describe('formatting toolbar', () => {
  it('lays out every control in order with its tooltip and key hint', async () => {
    const { page, context } = await openDoc();
    const tools = await page
      .locator('.subtools [data-tip]')
      .evaluateAll((els) => els.map((el) => [el.getAttribute('data-tip'), el.getAttribute('data-key')]));
    expect(tools).toEqual([
      ['Undo', '⌘Z'],
      ['Redo', '⇧⌘Z'],
      ['Text style', null],
      ['Bold', '⌘B'],
      ['Italic', '⌘I'],
      ['Inline code', null],
      ['Text color', null],
      ['Lists', null],
      ['Quote', null],
      ['Divider', null],
      ['Link', null],
      ['Image', null],
      ['Dark page', null],
    ]);
    expect(await page.locator('.subbar > .sub-right + .divv + .menu-wrap .actions-btn').count()).toBe(1);
    await context.close();
  });

  it('follows the caret: heading, quote, bold, and never in the Raw lens', async () => {
    const { page, context } = await openDoc();
    await caretIn(page, 'h2');
    await expect.poll(() => styleLabel(page)).toBe('Heading 2');
    await page.click('.ts-trigger');
    expect(await page.textContent('.menu-float .menu-item:has(.chk)')).toBe('Heading 2✓');
    await page.click('.ts-trigger');
    expect(await page.locator('.menu-float').count()).toBe(0);

    await caretIn(page, 'blockquote p');
    await expect.poll(() => styleLabel(page)).toBe('Normal');
    await page.click('.ts-trigger');
    expect(await page.textContent('.menu-float .menu-item:has(.chk)')).toBe('Normal text✓');
    await page.click('.topbar');
    expect(await page.locator('.menu-float').count()).toBe(0);

    await caretIn(page, 'strong');
    await expect.poll(() => page.locator('.fmt.on').count()).toBe(1);
    expect(await page.getAttribute('.fmt.on', 'data-tip')).toBe('Bold');

    await page.click('.lens .seg:has-text("Raw")');
    await page.waitForSelector('#editor');
    await page.click('#editor');
    await page.keyboard.press('Control+Home');
    expect(await page.locator('.fmt.on').count()).toBe(0);
    expect(await styleLabel(page)).toBe('Normal');
    await context.close();
  });

  it('a menu choice formats the block at the caret and keeps the selection', async () => {
    const { page, context } = await openDoc('one\n\ntwo\n');
    await caretIn(page, 'p');
    await page.click('.ts-trigger');
    await page.click('.menu-float .menu-item:has-text("Heading 3")');
    await page.waitForSelector('.reader h3');
    expect(await page.textContent('.reader h3')).toBe('one');
    await page.click('[data-tip="Lists"]');
    await page.click('.menu-float .menu-item:has-text("Numbered list")');
    await page.waitForSelector('.reader ol');
    await context.close();
  });

  it('applies each colour in the value of the page theme of the moment', async () => {
    const { page, context } = await openDoc('first word\n\nsecond word\n');
    const red = async () => {
      await page.click('.color-btn');
      await page.click('.color-pop .swatch[data-tip="Red"]');
      expect(await page.locator('.color-pop').count()).toBe(0);
    };
    await caretIn(page, 'p', true);
    await red();
    await page.click('.theme-toggle');
    expect(await page.getAttribute('.stage', 'data-doc')).toBe('dark');
    expect(await page.getAttribute('.theme-toggle', 'data-tip')).toBe('Light page');
    await caretIn(page, 'p:nth-of-type(2)', true);
    await red();
    const colours = await page
      .locator('.reader span[style]')
      .evaluateAll((spans) => spans.map((s) => (s as HTMLElement).style.color));
    // Light red first, dark red second; the first keeps its value after the switch.
    expect(colours).toEqual(['rgb(197, 48, 31)', 'rgb(255, 90, 77)']);
    expect(await page.evaluate(() => localStorage.getItem('vlx-colorname'))).toBe('red');
    await context.close();
  });

  it('remembers the last colour across a restart; an unknown name shows brass', async () => {
    const { page, context } = await openDoc('text\n');
    await caretIn(page, 'p', true);
    await page.click('.color-btn');
    await page.click('.color-pop .swatch[data-tip="Teal"]');
    const bar = () => page.evaluate(() => (document.querySelector('.cbar') as HTMLElement).style.background);
    expect(await bar()).toBe('rgb(28, 125, 110)');

    const again = await openDoc('text\n', { context });
    expect(
      await again.page.evaluate(() => (document.querySelector('.cbar') as HTMLElement).style.background),
    ).toBe('rgb(28, 125, 110)');
    await again.page.click('.color-btn');
    expect(await again.page.getAttribute('.color-pop .swatch.on', 'data-tip')).toBe('Teal');
    // A press on the palette's note closes it without applying anything.
    await again.page.click('.cp-note');
    expect(await again.page.locator('.color-pop').count()).toBe(0);

    await again.page.evaluate(() => localStorage.setItem('vlx-colorname', 'mauve'));
    const third = await openDoc('text\n', { context });
    expect(
      await third.page.evaluate(() => (document.querySelector('.cbar') as HTMLElement).style.background),
    ).toBe('rgb(169, 120, 29)');
    await third.page.click('.color-btn');
    expect(await third.page.locator('.color-pop .swatch.on').count()).toBe(0);
    await context.close();
  });

  it('moves the controls a narrow window has no room for into a More menu, where they work', async () => {
    // Just wider than the phone layout, which asks first.
    const { page, context } = await openDoc('text\n', { width: 760 });
    // Every control left in the row is whole and inside it.
    const cut = () =>
      page.evaluate(() => {
        const row = document.querySelector('.subtools')!.getBoundingClientRect();
        return [...document.querySelectorAll('.subbar button')]
          .filter((b) => !b.closest('.tools-overflow'))
          .map((b) => [b.getAttribute('data-tip') ?? b.textContent, b.getBoundingClientRect()] as const)
          .filter(
            ([, box]) => box.width > 0 && (box.left < row.left - 1 || box.right > window.innerWidth + 1),
          )
          .map(([name]) => name);
      });
    expect(await cut()).toEqual([]);
    const inRow = () =>
      page.locator('.subtools [data-tip]').evaluateAll((els) => els.map((e) => e.getAttribute('data-tip')));
    const shown = await inRow();
    expect(shown.length).toBeGreaterThan(0);
    await page.click('.tools-more');
    const moved = await page
      .locator('.tools-overflow [data-tip]')
      .evaluateAll((els) => els.map((e) => e.getAttribute('data-tip')));
    expect([...shown, ...moved]).toEqual(
      expect.arrayContaining(['Undo', 'Bold', 'Quote', 'Link', 'Image', 'Lists', 'Text color']),
    );
    // The last control, the page theme, is in the menu and does what it does in the row.
    expect(await page.locator('.tools-overflow .theme-toggle').count()).toBe(1);
    const theme = await page.getAttribute('.stage', 'data-doc');
    await page.click('.tools-overflow .theme-toggle');
    await expect.poll(() => page.getAttribute('.stage', 'data-doc')).not.toBe(theme);
    expect(await cut()).toEqual([]);

    // A wide window has room for all of them.
    await page.setViewportSize({ width: 1600, height: 820 });
    await expect.poll(() => page.locator('.tools-more').count()).toBe(0);
    expect(await inRow()).toEqual(
      expect.arrayContaining([...shown, ...moved.filter((tip) => !/page$/.test(tip!))]),
    );
    await context.close();
  });

  it('shows the save status of the active document', async () => {
    const { page, context } = await openDoc('text\n');
    expect(await page.textContent('.sub-right')).toBe('Saved');
    await caretIn(page, 'p');
    await page.keyboard.type(' more');
    await expect.poll(() => page.textContent('.sub-right')).toBe('Unsaved changes');
    expect(await page.locator('.sub-right .src-pip').count()).toBe(1);
    await page.keyboard.press('Control+s');
    await expect.poll(() => page.textContent('.sub-right')).toBe('Saved');
    await context.close();
  });
});

describe('insert dialog', () => {
  it('focuses the label without a selection, the URL with one, and refuses an empty URL', async () => {
    const { page, context } = await openDoc('some words here\n');
    await caretIn(page, 'p');
    await page.click('.link-tool');
    await page.waitForSelector('.dlg-overlay');
    expect(await page.textContent('.dlg h3')).toBe('Insert link');
    expect(
      await page.evaluate(() => (document.activeElement as HTMLElement).getAttribute('aria-label')),
    ).toBe('Link text');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.dlg-overlay', { state: 'detached' });

    await caretIn(page, 'p', true);
    await page.click('.link-tool');
    expect(
      await page.evaluate(() => (document.activeElement as HTMLElement).getAttribute('aria-label')),
    ).toBe('URL');
    expect(await page.inputValue('.dlg-input[aria-label="Link text"]')).toBe('some words here');
    await page.keyboard.type('   ');
    await page.keyboard.press('Enter');
    expect(await page.locator('.dlg-overlay').count()).toBe(1);
    await page.focus('.dlg-input[aria-label="Link text"]');
    await page.click('.dlg-btn.primary');
    expect(
      await page.evaluate(() => (document.activeElement as HTMLElement).getAttribute('aria-label')),
    ).toBe('URL');
    // While the dialog is open the global shortcuts stay away.
    await page.keyboard.press('Control+n');
    expect(await page.locator('.file').count()).toBe(1);
    // A press on the overlay outside the box cancels.
    await page.mouse.click(4, 400);
    await page.waitForSelector('.dlg-overlay', { state: 'detached' });
    await context.close();
  });

  it('an image chosen from the computer takes its name less the last extension as label', async () => {
    const { page, context } = await openDoc('para\n');
    await caretIn(page, 'p');
    await page.click('[data-tip="Image"]');
    await page.waitForSelector('.dlg-overlay');
    expect(await page.textContent('.dlg h3')).toBe('Insert image');
    expect(
      await page.evaluate(() => (document.activeElement as HTMLElement).getAttribute('aria-label')),
    ).toBe('Image URL');
    const png = Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      'base64',
    );
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('.dlg-choose')]);
    await chooser.setFiles({ name: 'chart.v2.png', mimeType: 'image/png', buffer: png });
    await page.waitForSelector('.dlg-overlay', { state: 'detached' });
    await page.waitForSelector('.reader img');
    expect(await page.getAttribute('.reader img', 'alt')).toBe('chart.v2');
    expect(await page.getAttribute('.reader img', 'src')).toMatch(/^data:image\/png;base64,/);
    await context.close();
  });
});

describe('shortcuts into the editor', () => {
  it('mod+B in the filter box leaves the document alone; in either lens it applies bold', async () => {
    const { page, context } = await openDoc('alpha beta\n');
    await page.click('.search');
    await page.keyboard.press('Control+b');
    expect(await page.locator('.reader b, .reader strong').count()).toBe(0);

    await caretIn(page, 'p', true);
    await page.keyboard.press('Control+b');
    await page.waitForSelector('.reader b, .reader strong');

    await page.click('.lens .seg:has-text("Raw")');
    await page.click('#editor');
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Control+b');
    await expect.poll(() => page.$eval('#editor', (editor) => editor.textContent)).toContain('****');
    await context.close();
  });
});

describe('drops', () => {
  const png =
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

  // Drops constructed files on the window, as a drag from the desktop would.
  const drop = (page: Page, files: Array<[string, string, string]>) =>
    page.evaluate(
      ([list, b64]) => {
        const dt = new DataTransfer();
        for (const [name, type, text] of list) {
          const body = type === 'image/png' ? Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)) : text;
          dt.items.add(new File([body], name, { type }));
        }
        const target = document.querySelector('.stage')!;
        target.dispatchEvent(
          new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: dt }),
        );
        target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
      },
      [files, png] as const,
    );

  const both: Array<[string, string, string]> = [
    ['pic.png', 'image/png', ''],
    ['dropped.md', 'text/markdown', '# Dropped'],
  ];

  it('with a document open, an image and a Markdown file insert only the image', async () => {
    const { page, context } = await openDoc('para\n');
    await caretIn(page, 'p');
    await drop(page, both);
    await page.waitForSelector('.reader img');
    expect(await page.locator('.drop-over').count()).toBe(0);
    expect(await page.locator('.file').count()).toBe(1);
    await context.close();
  });

  it('with no document open, only the Markdown file opens; nothing usable says so', async () => {
    const { page, context } = await openApp(rig);
    await drop(page, [['notes.txt.png', 'image/png', '']]);
    await expect.poll(() => hint(page)).toBe('Drop .md / .markdown files');
    await drop(page, both);
    await page.waitForSelector('.file');
    expect(await page.locator('.file .nm').allTextContents()).toEqual(['dropped.md']);
    await context.close();
  });
});
