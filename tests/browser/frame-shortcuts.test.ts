import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { FileChooser, Page } from 'playwright-core';
import { newDocument, openApp, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const activeName = (page: Page) =>
  page.evaluate(() => document.querySelector('.file.on')?.getAttribute('data-tip') ?? null);
const lens = (page: Page) => page.textContent('.lens .seg.on');

describe('global shortcuts', () => {
  it('mod+S with no document open says so', async () => {
    const { page, context } = await openApp(rig);
    await page.keyboard.press('Control+s');
    await expect.poll(() => page.textContent('.hint')).toBe('No document open');
    await context.close();
  });

  it('Tab switches the lens and J/K step through the files, but only with files open', async () => {
    const { page, context } = await openApp(rig);
    await page.click('.topbar');
    await page.keyboard.press('Tab');
    await page.keyboard.press('j');
    expect(await lens(page)).toBe('Visual');
    // Tab kept its normal focus movement.
    expect(await page.evaluate(() => document.activeElement?.tagName)).not.toBe('BODY');

    await newDocument(page);
    await newDocument(page);
    // An empty document takes the focus when it opens; the keys below are
    // pressed with the focus outside any field, as after a click on the panel.
    const press = async (key: string) => {
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await page.keyboard.press(key);
    };
    // Newest first: n1 is active at the top of the list.
    expect(await activeName(page)).toBe('Untitled-n1.md');
    await press('j');
    expect(await activeName(page)).toBe('Untitled-n0.md');
    await press('ArrowDown');
    expect(await activeName(page)).toBe('Untitled-n0.md');
    await press('K');
    expect(await activeName(page)).toBe('Untitled-n1.md');
    await press('Tab');
    expect(await lens(page)).toBe('Raw');
    await press('Shift+Tab');
    expect(await lens(page)).toBe('Visual');
    await context.close();
  });

  it('keys typed into the filter box stay there', async () => {
    const { page, context } = await openApp(rig);
    await newDocument(page);
    await newDocument(page);
    await page.click('.search');
    await page.keyboard.type('jk');
    expect(await page.inputValue('.search')).toBe('jk');
    expect(await page.textContent('.filelist')).toBe('No files match.');
    await page.click('.search-clear');
    expect(await activeName(page)).toBe('Untitled-n1.md');
    await context.close();
  });

  it.each([
    ['About', '.about-card', (p: Page) => p.click('.rail-foot')],
    ['Help', '.help-card', (p: Page) => p.click('.rail-foot').then(() => p.click('.about-links button'))],
    ['the confirmation', '.confirm-card', (p: Page) => p.click('.file.on .file-x')],
  ])('every shortcut is ignored while %s is open', async (_name, card, show) => {
    const { page, context } = await openApp(rig);
    await newDocument(page);
    await newDocument(page);
    await show(page);
    await page.waitForSelector(card);
    for (const key of ['Control+n', 'Tab', 'j', 'k', 'ArrowDown', 'Control+s']) {
      await page.keyboard.press(key);
    }
    expect(await page.locator('.file').count()).toBe(2);
    expect(await lens(page)).toBe('Visual');
    expect(await activeName(page)).toBe('Untitled-n1.md');
    expect(await page.textContent('.hint')).toBe('New document started');
    await context.close();
  });

  it('mod+O and mod+Shift+O fall back to the hidden inputs where no picker exists', async () => {
    const { page, context } = await openApp(rig, {
      init: () => {
        // As in a browser without the File System Access API.
        for (const name of ['showOpenFilePicker', 'showDirectoryPicker']) {
          Object.defineProperty(window, name, { value: undefined, configurable: true });
        }
      },
    });
    // Interception of file choosers is switched on without a reply: listen
    // first, and let one round trip pass before the first key.
    const choosers: FileChooser[] = [];
    page.on('filechooser', (chooser) => choosers.push(chooser));
    await page.title();
    await page.keyboard.press('Control+o');
    await expect.poll(() => choosers.length).toBe(1);
    expect(choosers[0].isMultiple()).toBe(true);
    expect(await choosers[0].element().getAttribute('accept')).toBe('.md,.markdown,.mdx,.txt');
    await page.keyboard.press('Control+Shift+O');
    await expect.poll(() => choosers.length).toBe(2);
    expect(
      await choosers[1].element().evaluate((el) => (el as Element).hasAttribute('webkitdirectory')),
    ).toBe(true);
    await context.close();
  });

  it('the import entry always uses its hidden input', async () => {
    const { page, context } = await openApp(rig);
    await page.click('.openmenu-btn');
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.click('.menu-item:has-text("Import & convert…")'),
    ]);
    expect(await chooser.element().getAttribute('accept')).toBe('.docx,.html,.htm,.txt,.md,.markdown,.mdx');
    expect(await page.locator('.menu').count()).toBe(0);
    await context.close();
  });
});

describe('drag and drop', () => {
  const dispatch = (page: Page, type: string, selector = 'body') =>
    page.evaluate(
      ([t, sel]) => {
        const dt = new DataTransfer();
        document
          .querySelector(sel)!
          .dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: dt }));
      },
      [type, selector] as const,
    );

  it('shows the overlay while anything is dragged over the window, across child elements', async () => {
    const { page, context } = await openApp(rig);
    await dispatch(page, 'dragenter', '.rail');
    await page.waitForSelector('.drop-over');
    expect(await page.textContent('.drop-over .dt')).toBe('Drop markdown files to open');
    // Crossing into a child: enter on the child comes before leave of the parent.
    await dispatch(page, 'dragenter', '.search');
    await dispatch(page, 'dragleave', '.rail');
    expect(await page.locator('.drop-over').count()).toBe(1);
    await dispatch(page, 'dragleave', '.search');
    await page.waitForSelector('.drop-over', { state: 'detached' });
    await context.close();
  });
});
