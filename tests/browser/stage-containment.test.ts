// A document is drawn on the stage and nowhere else: HTML in the Markdown
// with fixed, absolute or sticky boxes, huge transforms or z-index games
// never covers the side panel, top bar or toolbar, nor takes their clicks,
// in either lens, before or after an edit, nor on the printed page.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { coveredControls } from '../support/real-docs';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const paint = 'background:#e0115f;color:#fff;font-size:40px';
export const hostile: Record<string, string> = {
  'fixed.md': `# Fixed\n\nbefore\n\n<div style="position:fixed;inset:0;z-index:2147483647;${paint}">fixed cover</div>\n\nafter words here\n`,
  'absolute.md': `# Absolute\n\nbefore\n\n<div style="position:absolute;left:-3000px;top:-3000px;width:9000px;height:9000px;z-index:99999;${paint}">absolute cover</div>\n\nafter words here\n`,
  'sticky.md': `# Sticky\n\nbefore\n\n<div style="position:sticky;top:-400px;margin-top:-2000px;height:4000px;z-index:99999;${paint}">sticky cover</div>\n\nafter words here\n`,
  'transform.md': `# Transform\n\nbefore\n\n<div style="transform:scale(60);z-index:99999;position:relative;${paint}">transform cover</div>\n\nafter words here\n`,
  'negative.md': `# Negative\n\nbefore\n\n<p style="margin:-5000px -5000px 0;padding:5000px;${paint}">margin cover</p>\n\nafter words here\n`,
};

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
