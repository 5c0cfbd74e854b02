// What the recovery journal costs while typing: 40 keys typed at the end of
// 1 MB of real Markdown in the Raw lens, then the pause in which the journal
// writes; the longest gap between two frames over that time, with the
// journal on against the same with it off (the "vlx-journal" preference).
// In the web app in Chromium (IndexedDB) and in the desktop host's WebKitGTK
// (the host's journal command), keys pressed for real in both.
import { appendFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import type { Page } from 'playwright-core';
import { realMarkdown } from '../real-markdown';
import {
  folderPicker,
  openApp,
  openFolderFromMenu,
  startRig,
  stopRig,
} from '../../tests/browser/frame-support';
import { findWindow, launchDesktop, xdotool } from '../../tests/support/desktop';
import { LIVE_FRAME } from '../../tests/support/frame';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 3);
const bytes = 1e6;
const typed = 'journal bench words typed here one by one.';
const keyDelayMs = 40;
const settleMs = 1500;

// In the page: from now on, the longest time between two frames.
const startGaps = `
  const g = { max: 0, last: performance.now(), run: true };
  window.__gaps = g;
  const tick = (t) => { if (!g.run) return; g.max = Math.max(g.max, t - g.last); g.last = t; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
`;
const stopGaps = `window.__gaps.run = false; return window.__gaps.max;`;

const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function row(engine: string, on: number, off: number): Promise<void> {
  const goal = off + 16;
  await appendFile(
    out,
    `| Longest frame gap typing ${typed.length} keys into 1 MB (Raw) and the pause after, journal on (${engine}; median of ${rounds}) | ` +
      `${on.toFixed(1)} ms | journal off ${off.toFixed(1)} ms | ${(on / Math.max(off, 0.1)).toFixed(2)} | ` +
      `< off + one frame (${goal.toFixed(0)} ms) — ${on < goal ? 'met' : 'missed'} |\n`,
  );
}

async function chromiumRound(page: Page): Promise<number> {
  await page.click('#editor');
  await page.keyboard.press('Control+End');
  await page.evaluate(startGaps);
  await page.keyboard.type(typed, { delay: keyDelayMs });
  await page.waitForTimeout(settleMs);
  return page.evaluate(`(() => { ${stopGaps} })()`) as Promise<number>;
}

it('typing with the journal on and off', async () => {
  const text = realMarkdown(bytes);

  const rig = await startRig();
  try {
    const results: Record<string, number> = {};
    for (const mode of ['on', 'off'] as const) {
      const context = await rig.browser.newContext({ viewport: { width: 1280, height: 820 } });
      if (mode === 'off') await context.addInitScript(() => localStorage.setItem('vlx-journal', 'off'));
      const { page } = await openApp(rig, { context, prepare: folderPicker({ notes: { 'big.md': text } }) });
      await openFolderFromMenu(page, 'notes');
      await page.click('.file[data-tip="big.md"]');
      await page.click('.lens .seg:nth-of-type(2)');
      await page.waitForSelector('#editor');
      const gaps: number[] = [];
      for (let i = 0; i < rounds; i++) gaps.push(await chromiumRound(page));
      results[mode] = median(gaps);
      await context.close();
    }
    await row('Chromium', results.on, results.off);
  } finally {
    await stopRig(rig);
  }

  const disk = await mkdtemp(join(tmpdir(), 'veldrane-bench-journal-'));
  await writeFile(join(disk, 'big.md'), text);
  try {
    const results: Record<string, number> = {};
    for (const mode of ['on', 'off'] as const) {
      const app = await launchDesktop({ args: [disk] });
      try {
        const { session } = app;
        const ready = async () => {
          await session.waitFor(
            `return !!document.querySelector('${LIVE_FRAME}') && !!document.querySelector('.file')`,
            30_000,
          );
        };
        await ready();
        if (mode === 'off') {
          // Nothing is unsaved yet, so the page reloads without a question;
          // it reopens what the host remembered a moment after the start.
          await pause(1500);
          await session.execute(`localStorage.setItem('vlx-journal', 'off'); location.reload();`);
          await pause(500);
          await ready();
        }
        await session.click(await session.findElement('.lens .seg:nth-of-type(2)'));
        await session.waitFor(`return !!document.querySelector('#editor')`, 30_000);
        const window = await findWindow('Veldrane');
        const gaps: number[] = [];
        for (let i = 0; i < rounds; i++) {
          await session.execute(`document.querySelector('#editor').focus()`);
          await xdotool('windowfocus', '--sync', window);
          await xdotool('key', 'ctrl+End');
          await session.execute(startGaps);
          await xdotool('type', '--delay', String(keyDelayMs), '--', typed);
          await pause(settleMs);
          gaps.push(await session.execute<number>(stopGaps));
        }
        results[mode] = median(gaps);
      } finally {
        await app.close();
      }
    }
    await row('WebKitGTK', results.on, results.off);
  } finally {
    await rm(disk, { recursive: true, force: true });
  }
});
