import type { Page } from 'playwright-core';

// Where typing is measured: the caret after the first letter of the middle
// paragraph of the Visual surface, scrolled into view and focused.
export function caretInMiddleParagraph(page: Page): Promise<void> {
  return page.evaluate(() => {
    const p = document.querySelectorAll('.content > p, .content > .sheet > p');
    const block = p[Math.floor(p.length / 2)];
    block.scrollIntoView();
    const range = document.createRange();
    range.setStart(block.firstChild!, 1);
    document.querySelector<HTMLElement>('.content')!.focus();
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
  });
}

// Types 30 keys at the caret as a writer does (in bursts of five), and gives
// each key's time to the next frame and every long task seen meanwhile
// (Chromium reports long tasks; elsewhere the list stays empty).
export async function typingLatencies(
  page: Page,
  settleMs: number,
): Promise<{ latencies: number[]; tasks: number[] }> {
  await page.evaluate(() => {
    const w = window as unknown as { latencies: number[]; tasks: number[]; stop: () => void };
    w.latencies = [];
    w.tasks = [];
    const observer = new PerformanceObserver((list) =>
      list.getEntries().forEach((entry) => w.tasks.push(entry.duration)),
    );
    observer.observe({ type: 'longtask' });
    const onKey = (e: KeyboardEvent) => {
      const start = e.timeStamp;
      requestAnimationFrame(() => setTimeout(() => w.latencies.push(performance.now() - start), 0));
    };
    document.addEventListener('keydown', onKey);
    w.stop = () => {
      observer.disconnect();
      document.removeEventListener('keydown', onKey);
    };
  });
  for (let i = 0; i < 30; i++) {
    await page.keyboard.type('k');
    await page.waitForTimeout(i % 5 === 4 ? 250 : 40);
  }
  await page.waitForTimeout(settleMs);
  return page.evaluate(() => {
    const w = window as unknown as { latencies: number[]; tasks: number[]; stop: () => void };
    w.stop();
    return { latencies: w.latencies, tasks: w.tasks };
  });
}
