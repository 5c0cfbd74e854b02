// The side panel's Add-document menu and the top bar's Actions menu: one open
// at a time, and no tooltip over an open menu.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const openMenus = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.menu')].map((m) => (m.closest('.open-menu-wrap') ? 'add' : 'actions')),
  );

async function openDoc(init?: () => void) {
  const app = await openApp(rig, { prepare: folderPicker({ notes: { 'a.md': '# A\n\nalpha\n' } }), init });
  await openFolderFromMenu(app.page, 'notes');
  await app.page.click('.file:has-text("a.md")');
  await app.page.waitForSelector('.reader');
  return app;
}

describe('drop-down menus', () => {
  it('never stay open together, whichever opens second; Escape closes', async () => {
    const { page, context } = await openDoc();
    const steps: Array<[string, string[]]> = [
      ['.actions-btn', ['actions']],
      ['.openmenu-btn', ['add']],
      ['.actions-btn', ['actions']],
      ['.actions-btn', []],
      ['.openmenu-btn', ['add']],
    ];
    // Every change of the page is looked at, so a render that shows both
    // menus for a moment is caught as well as one that leaves them so.
    await page.evaluate(() => {
      const seen = { most: 0 };
      (window as unknown as { menusSeen: typeof seen }).menusSeen = seen;
      new MutationObserver(() => {
        seen.most = Math.max(seen.most, document.querySelectorAll('.menu').length);
      }).observe(document.body, { childList: true, subtree: true });
    });
    for (const [trigger, open] of steps) {
      await page.click(trigger);
      expect(await openMenus(page), `after ${trigger}`).toEqual(open);
    }
    expect(
      await page.evaluate(() => (window as unknown as { menusSeen: { most: number } }).menusSeen.most),
    ).toBe(1);
    await page.keyboard.press('Escape');
    expect(await openMenus(page)).toEqual([]);
    await context.close();
  });

  it('the Add-document tip never lies over the open menu', async () => {
    const { page, context } = await openDoc();
    await page.hover('.openmenu-btn');
    await page.waitForSelector('.tip.show');
    await page.click('.openmenu-btn');
    // Well past the tip's delay, with the pointer still on the trigger.
    await page.mouse.move(...(await centre(page, '.openmenu-btn', 3)));
    await page.waitForTimeout(900);
    const overlap = await page.evaluate(() => {
      const tip = document.querySelector('.tip')?.getBoundingClientRect();
      const first = document.querySelector('.open-menu-wrap .menu .menu-item')!.getBoundingClientRect();
      if (!tip) return null;
      return (
        tip.bottom > first.top && tip.top < first.bottom && tip.right > first.left && tip.left < first.right
      );
    });
    expect(overlap === null || overlap === false).toBe(true);
    expect(await page.locator('.openmenu-btn[title]').count()).toBe(0);
    await context.close();
  });
});

async function centre(page: Page, css: string, dx = 0): Promise<[number, number]> {
  const box = (await page.locator(css).boundingBox())!;
  return [box.x + box.width / 2 + dx, box.y + box.height / 2];
}
