// A document is drawn on the stage and nowhere else: HTML in the Markdown
// with fixed, absolute or sticky boxes, huge transforms or z-index games
// never covers the side panel, top bar or toolbar, nor takes their clicks,
// in either lens, before or after an edit, nor on the printed page.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostile } from '../support/hostile';
import { coveredControls } from '../support/real-docs';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

async function openHostile(page: Page, name: string): Promise<void> {
  await page.click(`.rail .file[data-tip="${name}"]`, { timeout: 3000 });
  await page.waitForSelector('.stage .reader');
}

// The panel's own buttons answer real clicks (a covered one would not get
// the click: Playwright refuses to click through another element).
async function panelAnswers(page: Page): Promise<void> {
  expect(await page.evaluate(coveredControls)).toEqual([]);
  await page.click('.rail-foot', { timeout: 3000 });
  await page.waitForSelector('.about-card, [role=dialog]', { timeout: 3000 });
  await page.keyboard.press('Escape');
  await page.click('.openmenu-btn', { timeout: 3000 });
  await page.waitForSelector('.menu', { timeout: 3000 });
  await page.click('.topbar', { position: { x: 5, y: 5 }, timeout: 3000 });
  await page.waitForSelector('.menu', { state: 'detached', timeout: 3000 });
}

describe('a document cannot cover the application', () => {
  it(
    'hostile boxes stay on the stage in both lenses, before and after an edit',
    { timeout: 240_000 },
    async () => {
      const { page, context } = await openApp(rig, { prepare: folderPicker({ hostile }) });
      await openFolderFromMenu(page, 'hostile');
      for (const name of Object.keys(hostile)) {
        await openHostile(page, name);
        const failure = `${name}: `;
        try {
          await panelAnswers(page);
          await page.click('.lens .seg:has-text("Raw")', { timeout: 3000 });
          await panelAnswers(page);
          await page.click('.lens .seg:has-text("Visual")', { timeout: 3000 });
          await page.waitForSelector('.stage .reader');
          // An edit in the paragraph after the box, typed with the keyboard.
          await page.evaluate(() => {
            const p = [...document.querySelectorAll('.reader p')].find(
              (el) => el.textContent === 'after words here',
            )!;
            p.scrollIntoView();
            (document.querySelector('.reader') as HTMLElement).focus();
            const range = document.createRange();
            range.setStart(p.firstChild!, 5);
            getSelection()!.removeAllRanges();
            getSelection()!.addRange(range);
          });
          await page.keyboard.type(' typed');
          await panelAnswers(page);
        } catch (error) {
          throw new Error(failure + String(error), { cause: error });
        }
      }
      await context.close();
    },
  );

  it('the printed page keeps a hostile box in the flow', async () => {
    const { page, context } = await openApp(rig, {
      prepare: folderPicker({ hostile }),
      init: () => {
        window.print = () => undefined;
      },
    });
    await openFolderFromMenu(page, 'hostile');
    await openHostile(page, 'fixed.md');
    await page.click('.actions-btn');
    await page.click('.menu-item:text-is("Export to PDF")');
    await page.waitForFunction(() =>
      document.querySelector('#printRoot')?.textContent?.includes('fixed cover'),
    );
    await page.emulateMedia({ media: 'print' });
    const placed = await page.evaluate(() => {
      const root = document.querySelector('#printRoot')!;
      const box = [...root.querySelectorAll('div')].find((d) => d.textContent === 'fixed cover')!;
      const title = root.querySelector('.pt-title')!.getBoundingClientRect();
      const rect = box.getBoundingClientRect();
      return { position: getComputedStyle(box).position, belowTitle: rect.top >= title.bottom };
    });
    expect(placed).toEqual({ position: 'static', belowTitle: true });
    await context.close();
  });
});
