// Where the time goes while opening and typing in a large document in the
// Visual lens: a Chromium trace of each long task (over 50 ms) broken down by
// what ran inside it, and the functions that took the most time by a sampling
// profile. A diagnosis tool, not a figure: run it with
//   VELDRANE_BENCH_ONLY=bench/editor/profile.ts npx vitest run --config bench/editor/vitest.config.ts
// (VELDRANE_PROFILE_SIZE sets the document size, 1 MB by default).
import { it } from 'vitest';
import { openEditor, startHarness } from '../../tests/harness/page';
import { realMarkdown } from '../real-markdown';
import { caretInMiddleParagraph } from './caret';

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  tid: number;
  pid: number;
  args?: { name?: string; data?: { type?: string; functionName?: string; url?: string } };
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
}

const size = Number(process.env.VELDRANE_PROFILE_SIZE ?? 1e6);

function text(): string {
  return realMarkdown(size);
}

function longTasks(events: TraceEvent[], label: string): void {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onMain = events.filter((e) => main && e.tid === main.tid && e.pid === main.pid && e.ph === 'X');
  const tasks = onMain.filter((e) => e.name === 'RunTask' && (e.dur ?? 0) > 50_000);
  console.log(`\n== ${label}: ${tasks.length} tasks over 50 ms`);
  for (const task of tasks) {
    const end = task.ts + task.dur!;
    const inside = onMain.filter((e) => e !== task && e.ts >= task.ts && e.ts + (e.dur ?? 0) <= end);
    const totals = new Map<string, number>();
    for (const e of inside) {
      const detail = e.args?.data?.type ?? e.args?.data?.functionName ?? '';
      const key = detail ? `${e.name}(${detail})` : e.name;
      totals.set(key, (totals.get(key) ?? 0) + (e.dur ?? 0));
    }
    const top = [...totals.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 14)
      .map(([k, v]) => `${k} ${(v / 1000).toFixed(1)}`)
      .join(', ');
    console.log(`task ${(task.dur! / 1000).toFixed(1)} ms: ${top}`);
  }
}

function hotFunctions(profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] }): void {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map<string, number>();
  profile.samples.forEach((id, i) => {
    const frame = byId.get(id)!.callFrame;
    const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0));
  });
  console.log('\n== self time by function (ms)');
  for (const [k, v] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
    console.log(`${(v / 1000).toFixed(1).padStart(8)}  ${k}`);
  }
}

it('profile of opening and typing in a large document', async () => {
  const harness = await startHarness();
  const editor = await openEditor(harness, [{ id: 'd1', text: 'x' }]);
  const { page } = editor;
  const cdp = await page.context().newCDPSession(page);
  const doc = text();
  await page.evaluate((text) => {
    const s = window.harness.store.getState();
    s.addSource([{ id: 'big', name: 'big.md', path: 'big.md', group: '', text, dirty: false }], 'Bench', {
      open: false,
    });
  }, doc);

  const categories = [
    'devtools.timeline',
    'disabled-by-default-devtools.timeline',
    'v8',
    'v8.execute',
    'blink',
    '__metadata',
  ].join(',');
  const trace = async (label: string, run: () => Promise<void>) => {
    await harness.browser.startTracing(page, { categories: categories.split(',') });
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
    await run();
    const { profile } = await cdp.send('Profiler.stop');
    const buffer = await harness.browser.stopTracing();
    const events = (JSON.parse(buffer.toString()) as { traceEvents: TraceEvent[] }).traceEvents;
    longTasks(events, label);
    hotFunctions(profile as never);
  };

  await trace('open', async () => {
    await page.evaluate(
      () =>
        new Promise((ok) => {
          window.harness.store.getState().openDoc('big');
          requestAnimationFrame(() => setTimeout(ok, 0));
        }),
    );
    await page.waitForFunction(() => !document.querySelector('.content')!.hasAttribute('aria-busy'));
    await page.waitForTimeout(500);
  });

  await caretInMiddleParagraph(page);
  // VELDRANE_PROFILE_PLAIN=1: the surface without the long-document layout
  // containment, to compare.
  if (process.env.VELDRANE_PROFILE_PLAIN) {
    await page.evaluate(() => document.querySelector('.content')!.classList.remove('long'));
  }
  await trace('typing', async () => {
    for (let i = 0; i < 30; i++) {
      await page.keyboard.type('k');
      await page.waitForTimeout(i % 5 === 4 ? 250 : 40);
    }
    await page.waitForTimeout(400);
  });
  await editor.close();
  await harness.close();
});
