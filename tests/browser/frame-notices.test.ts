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

describe('toast', () => {
  it('shows each toast for 1900 ms from its own arrival, even a repeated message', async () => {
    const { page, context } = await openApp(rig, { clock: true });
    await newDocument(page);
    const hint = page.locator('.hint');
    await expect.poll(() => hint.getAttribute('class')).toBe('hint show');
    expect(await hint.textContent()).toBe('New document started');

    await page.clock.runFor(1000);
    // The same text again is a new toast and restarts the full time.
    await newDocument(page);
    await page.clock.runFor(1500);
    expect(await hint.getAttribute('class')).toBe('hint show');
    await page.clock.runFor(450);
    expect(await hint.getAttribute('class')).toBe('hint');
    // Hiding only fades the bar out; the text stays until the next toast.
    expect(await hint.textContent()).toBe('New document started');
    await context.close();
  });
});

describe('confirmation', () => {
  async function askDiscard() {
    const app = await openApp(rig);
    await newDocument(app.page);
    await app.page.click('.file .file-x');
    await app.page.waitForSelector('.confirm-card');
    return app;
  }

  it('asks with the document name and focuses the cancel button', async () => {
    const { page, context } = await askDiscard();
    expect(await page.textContent('.confirm-title')).toBe('Discard changes?');
    expect(await page.textContent('.confirm-msg')).toBe(
      '\u201CUntitled.md\u201D has unsaved changes. Close it and discard them?',
    );
    expect(await page.evaluate(() => document.activeElement?.className)).toBe('confirm-btn ghost');
    expect(await page.textContent('.confirm-btn.danger')).toBe('Discard');
    await context.close();
  });

  it.each([
    // Enter never confirms, even with the confirm button focused.
    ['Enter', (p: Page) => p.focus('.confirm-btn.danger').then(() => p.keyboard.press('Enter'))],
    ['Escape', (p: Page) => p.keyboard.press('Escape')],
    ['the cancel button', (p: Page) => p.click('.confirm-btn.ghost')],
    ['a press on the backdrop', (p: Page) => p.mouse.click(5, 5)],
  ])('%s answers no and keeps the document', async (_how, answer) => {
    const { page, context } = await askDiscard();
    await answer(page);
    await page.waitForSelector('.confirm-scrim', { state: 'detached' });
    expect(await page.locator('.file.dirty').count()).toBe(1);
    expect(await page.locator('.stage .welcome').count()).toBe(0);
    await context.close();
  });

  it('stays open when a press on the card is released on the backdrop', async () => {
    const { page, context } = await askDiscard();
    const card = (await page.locator('.confirm-card').boundingBox())!;
    await page.mouse.move(card.x + 20, card.y + 20);
    await page.mouse.down();
    await page.mouse.move(5, 5, { steps: 4 });
    await page.mouse.up();
    expect(await page.locator('.confirm-card').count()).toBe(1);
    await context.close();
  });

  it('discards only on the confirm button', async () => {
    const { page, context } = await askDiscard();
    await page.click('.confirm-btn.danger');
    await page.waitForSelector('.stage .welcome');
    expect(await page.locator('.file').count()).toBe(0);
    await context.close();
  });

  it('asks before closing a group with unsaved files', async () => {
    const { page, context } = await openApp(rig);
    await newDocument(page);
    // Drafts holds the unsaved document; closing the group asks first.
    await page.click('.grp-name .grp-x');
    await page.waitForSelector('.confirm-card');
    expect(await page.textContent('.confirm-title')).toBe('Close folder?');
    expect(await page.innerHTML('.confirm-msg')).toBe(
      'Some files in <b>Drafts</b> have unsaved changes. Close it and discard them?',
    );
    await context.close();
  });
  it('shows a folder name with markup characters literally', async () => {
    const name = '<b>notes&co';
    const { page, context } = await openApp(rig, { prepare: folderPicker({ [name]: { 'a.md': 'text' } }) });
    await openFolderFromMenu(page, name);
    await page.click('.reader');
    await page.keyboard.type(' more');
    await page.waitForSelector('.file.dirty');
    await page.click('.grp-name .grp-x');
    await page.waitForSelector('.confirm-card');
    expect(await page.innerHTML('.confirm-msg')).toBe(
      'Some files in <b>&lt;b&gt;notes&amp;co</b> have unsaved changes. Close it and discard them?',
    );
    expect(await page.textContent('.confirm-msg b')).toBe(name);
    await page.click('.confirm-btn.danger');
    await expect.poll(() => page.textContent('.hint')).toBe(`Closed \u201C${name}\u201D`);
    expect(await page.locator('.file').count()).toBe(0);
    await context.close();
  });
});

describe('About and Help', () => {
  it('About reopens on its main view after being left on the acknowledgements', async () => {
    const { page, context } = await openApp(rig);
    await page.click('.rail-foot');
    await page.click('.about-links button:has-text("Acknowledgements")');
    expect(await page.textContent('.acks-title')).toBe('Acknowledgements');
    expect(await page.locator('.acks-list li').count()).toBe(5);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.about-card', { state: 'detached' });
    await page.click('.rail-foot');
    expect(await page.locator('.about-main').count()).toBe(1);
    expect(await page.locator('.about-acks').count()).toBe(0);
    await context.close();
  });

  it('FAQ in About closes About and opens Help', async () => {
    const { page, context } = await openApp(rig);
    await page.click('.rail-foot');
    await page.click('.about-links button:has-text("FAQ")');
    await page.waitForSelector('.help-card');
    expect(await page.locator('.about-card').count()).toBe(0);
    expect(await page.locator('details.faq').count()).toBe(11);
    expect(await page.locator('details.faq[open]').count()).toBe(0);
    await context.close();
  });

  async function openHelp() {
    const app = await openApp(rig, { height: 640 });
    await app.page.click('.rail-foot');
    await app.page.click('.about-links button:has-text("FAQ")');
    await app.page.waitForSelector('.help-card');
    return app;
  }

  it('Help closes on Escape and on a backdrop press, not on a press in its body', async () => {
    const { page, context } = await openHelp();
    const body = (await page.locator('.help-body').boundingBox())!;
    await page.mouse.click(body.x + body.width / 2, body.y + 30);
    expect(await page.locator('.help-card').count()).toBe(1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.help-card', { state: 'detached' });

    await page.click('.rail-foot');
    await page.click('.about-links button:has-text("FAQ")');
    await page.mouse.click(3, 3);
    await page.waitForSelector('.help-card', { state: 'detached' });
    await context.close();
  });
});

describe('tooltip', () => {
  it('appears 380 ms after hovering, and again after moving onto a child', async () => {
    const { page, context } = await openApp(rig, { clock: true });
    const toggle = (await page.locator('.rail-toggle').boundingBox())!;
    await page.mouse.move(toggle.x + 3, toggle.y + 4);
    await page.clock.runFor(370);
    expect(await page.locator('.tip').count()).toBe(0);
    await page.clock.runFor(20);
    expect(await page.textContent('.tip.show')).toBe('Toggle panel');

    const icon = (await page.locator('.rail-toggle svg').boundingBox())!;
    await page.mouse.move(icon.x + icon.width / 2, icon.y + icon.height / 2);
    expect(await page.locator('.tip').count()).toBe(0);
    await page.clock.runFor(390);
    expect(await page.textContent('.tip.show')).toBe('Toggle panel');

    await page.mouse.down();
    expect(await page.locator('.tip').count()).toBe(0);
    await page.mouse.up();
    await context.close();
  });

  it('goes below its element, or above it near the bottom of the window', async () => {
    const { page, context } = await openApp(rig, { clock: true });
    await page.hover('.rail-toggle');
    await page.clock.runFor(400);
    const toggle = (await page.locator('.rail-toggle').boundingBox())!;
    const below = await page.evaluate(() => (document.querySelector('.tip') as HTMLElement).style.top);
    expect(parseFloat(below)).toBeCloseTo(toggle.y + toggle.height + 8, 0);

    await page.hover('.rail-foot');
    await page.clock.runFor(400);
    const foot = (await page.locator('.rail-foot').boundingBox())!;
    expect(foot.y + foot.height + 8).toBeGreaterThan(820 - 44);
    const above = await page.evaluate(() => (document.querySelector('.tip') as HTMLElement).style.top);
    expect(parseFloat(above)).toBeCloseTo(foot.y - 38, 0);
    expect(await page.textContent('.tip')).toBe('About & help');
    await context.close();
  });

  it('shows the key hint of data-key', async () => {
    const { page, context } = await openApp(rig, { clock: true });
    await newDocument(page);
    await page.hover('.subtools [data-tip="Bold"]');
    await page.clock.runFor(400);
    expect(await page.textContent('.tip .tk')).toBe('⌘B');
    await context.close();
  });
});

describe('start-up and leaving', () => {
  it.each([
    [720, true],
    [721, false],
  ])('a %i px window collapses the panel and shows the notice: %s', async (width, narrow) => {
    const { page, context } = await openApp(rig, { width });
    expect(await page.locator('#app.collapsed').count()).toBe(narrow ? 1 : 0);
    expect(await page.locator('.mobile-gate').count()).toBe(narrow ? 1 : 0);
    expect(await page.evaluate(() => localStorage.getItem('vlx-rail'))).toBeNull();
    if (narrow) {
      await page.click('.mg-btn.ghost');
      await page.waitForSelector('.mobile-gate', { state: 'detached' });
      // Widening the window later neither shows the notice again nor opens the panel.
      await page.setViewportSize({ width: 1200, height: 820 });
      expect(await page.locator('.mobile-gate').count()).toBe(0);
      // A later start in a wide window follows the stored preference.
      const wide = await openApp(rig, { context, width: 1200 });
      expect(await wide.page.locator('#app.collapsed').count()).toBe(0);
    }
    await context.close();
  });

  it('the leave-page question comes only with unsaved work', async () => {
    for (const dirty of [false, true]) {
      const { page, context } = await openApp(rig);
      if (dirty) await newDocument(page);
      else await page.click('.topbar');
      let asked = false;
      page.on('dialog', (dialog) => {
        asked = dialog.type() === 'beforeunload';
        void dialog.accept();
      });
      await page.close({ runBeforeUnload: true });
      await expect.poll(() => page.isClosed()).toBe(true);
      expect(asked).toBe(dirty);
      await context.close();
    }
  });
});
