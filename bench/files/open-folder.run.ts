// Opening a folder of many small Markdown files in the desktop host, from the
// shortcut until the side panel lists them, against what the disk and the
// bridge cost at the least: `cat` of the same files plus one bridge round
// trip per file, both measured in the same run, interleaved with the opens.
// Writes table rows to VELDRANE_BENCH_OUT (or BENCH_ROWS).
import { spawnSync } from 'node:child_process';
import { appendFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { launchDesktop } from '../../tests/support/desktop';

const sizes = (process.env.VELDRANE_BENCH_FOLDER_SIZES ?? '2000,10000').split(',').map(Number);
// Opens of 10,000 files run for seconds each: fewer rounds for the larger folder.
const roundsFor = (count: number) => Number(process.env.VELDRANE_BENCH_ROUNDS ?? (count > 5000 ? 5 : 9));
const out = process.env.VELDRANE_BENCH_OUT ?? process.env.BENCH_ROWS ?? '/dev/stdout';
const goal = 1.3;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function makeFolder(root: string, count: number): Promise<string> {
  const folder = join(root, `notes-${count}`);
  for (let i = 0; i < count; i++) {
    const sub = join(folder, `part-${Math.floor(i / 100)}`);
    if (i % 100 === 0) await mkdir(sub, { recursive: true });
    await writeFile(
      join(sub, `note-${i}.md`),
      `# Note ${i}\n\nA short paragraph with *emphasis* and a [link](https://example.org/${i}).\n`,
    );
  }
  return folder;
}

function catMs(folder: string): number {
  const start = process.hrtime.bigint();
  const result = spawnSync('sh', [
    '-c',
    'find "$1" -type f -name "*.md" -print0 | xargs -0 cat > /dev/null',
    'sh',
    folder,
  ]);
  if (result.status !== 0) throw new Error(`cat failed: ${result.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// One small bridge request and its answer, the median of many, timed in the
// page: the floor under every file the interface reads.
const roundTrip = `
  const done = arguments[arguments.length - 1];
  (async () => {
    // The page's clock ticks in whole milliseconds here: many trips timed
    // together, several times, the median of the per-trip averages.
    const averages = [];
    for (let batch = 0; batch < 5; batch++) {
      const start = performance.now();
      for (let i = 0; i < 100; i++) await window.__VELDRANE__.invoke('plugin:path|join', { paths: ['/a', 'b'] });
      averages.push((performance.now() - start) / 100);
    }
    averages.sort((a, b) => a - b);
    done(averages[2]);
  })();
`;

// Presses the shortcut and notes, in the page, when the notice that the
// folder is loaded appears (the store holds every file by then) and the rows
// the side panel draws, those in view, are laid out (a forced layout, not an
// animation frame: WebKit under Xvfb runs those late or not at all when
// nothing else draws). The rows of the previous round must be gone first:
// its notice reads the same. Polled from outside: one long WebDriver call
// would outlast the HTTP client's patience on larger folders.
const startOpen = `
  const [count] = arguments;
  const hint = document.querySelector('.hint');
  const stale = document.querySelector('.file');
  const wanted = 'Loaded ' + count + ' markdown files from ';
  window.__benchResult = null;
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (!hint.textContent.startsWith(wanted) || (stale && stale.isConnected)) return;
    const rows = document.querySelectorAll('.file');
    if (rows.length === 0) return;
    observer.disconnect();
    rows[rows.length - 1].getBoundingClientRect();
    window.__benchResult = { ms: performance.now() - start };
  });
  observer.observe(document.body, { childList: true, characterData: true, subtree: true });
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, shiftKey: true, bubbles: true }));
`;

it('opens folders of many small files', async () => {
  const root = await mkdtemp(join(tmpdir(), 'veldrane-bench-'));
  try {
    for (const count of sizes) {
      const rounds = roundsFor(count);
      const folder = await makeFolder(root, count);
      const app = await launchDesktop({ dialogs: Array.from({ length: rounds }, () => folder) });
      try {
        await app.session.waitFor('return document.querySelector(".hint")', 20_000);
        const appTimes: number[] = [];
        const catTimes: number[] = [];
        const tripTimes: number[] = [];
        for (let r = 0; r < rounds; r++) {
          catTimes.push(catMs(folder));
          tripTimes.push(await app.session.executeAsync<number>(roundTrip));
          await app.session.execute(startOpen, [count]);
          const { ms } = await app.session.waitFor<{ ms: number }>('return window.__benchResult', 1_800_000);
          appTimes.push(ms);
        }
        const value = median(appTimes);
        const cat = median(catTimes);
        const trip = median(tripTimes);
        const reference = cat + count * trip;
        const ratio = value / reference;
        const figure = `open folder of ${count.toLocaleString('en')} small files until listed, desktop (median of ${rounds})`;
        await appendFile(
          out,
          `| ${figure} | ${value.toFixed(0)} ms | cat ${cat.toFixed(0)} ms + ${count.toLocaleString('en')} × round trip ${trip.toFixed(2)} ms = ${reference.toFixed(0)} ms | ${ratio.toFixed(2)} | ≤ ${goal.toFixed(2)} × — ${ratio <= goal ? 'met' : 'missed'} |\n`,
        );
      } finally {
        await app.close();
      }
    }
  } finally {
    await rm(root, { recursive: true, force: true });
  }
});
