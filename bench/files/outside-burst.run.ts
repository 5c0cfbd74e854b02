// A burst of outside changes in the desktop host: 5,000 new files written at
// once into an open folder of 5,000 (as a checkout of another branch brings
// them), from the last write until the side panel lists them all (the app
// cannot take in a change before it is made; the time from the first write
// is shown beside it), against listing and reading the same folder afresh
// (its Refresh) in the same run.
// Writes a table row to VELDRANE_BENCH_OUT (or BENCH_ROWS).
import { appendFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { launchDesktop } from '../../tests/support/desktop';

const count = Number(process.env.VELDRANE_BENCH_BURST ?? 5000);
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 3);
const out = process.env.VELDRANE_BENCH_OUT ?? process.env.BENCH_ROWS ?? '/dev/stdout';
// Taking a burst in should cost no more than looking at the whole folder again.
const goal = 1.0;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function writeNotes(folder: string, prefix: string, n: number): Promise<void> {
  const writes: Promise<void>[] = [];
  for (let i = 0; i < n; i++) {
    const sub = join(folder, `${prefix}-${Math.floor(i / 100)}`);
    if (i % 100 === 0) await mkdir(sub, { recursive: true });
    writes.push(writeFile(join(sub, `note-${i}.md`), `# Note ${i}\n\nA short paragraph with *emphasis*.\n`));
    if (writes.length >= 64) await Promise.all(writes.splice(0));
  }
  await Promise.all(writes);
}

// The folder's count in the side panel, once it reads `n` (groups show
// their heads when there is more than one: a loose file is opened beside).
const counted = (n: number) => `
  const head = [...document.querySelectorAll('.grp-name')].find((g) => g.querySelector('.grp-t')?.textContent === 'notes');
  return head?.querySelector('.grp-count')?.textContent === ${JSON.stringify(String(n))} || null;`;

// Clicks Refresh and notes, in the page, when its notice appears.
const startRefresh = `
  const hint = document.querySelector('.hint');
  window.__benchResult = null;
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (!hint.textContent.startsWith('Refreshed')) return;
    observer.disconnect();
    document.querySelector('.file')?.getBoundingClientRect();
    window.__benchResult = { ms: performance.now() - start };
  });
  observer.observe(hint, { childList: true, characterData: true, subtree: true });
  document.querySelector('[aria-label="Refresh notes"]').click();
`;

it('takes a burst of outside changes in', async () => {
  const root = await mkdtemp(join(tmpdir(), 'veldrane-bench-burst-'));
  try {
    const burstTimes: number[] = [];
    const refreshTimes: number[] = [];
    const totalTimes: number[] = [];
    for (let r = 0; r < rounds; r++) {
      const folder = join(root, `${r}`, 'notes');
      await writeNotes(folder, 'part', count);
      const loose = join(root, `loose-${r}.md`);
      await writeFile(loose, '# Loose\n');
      const app = await launchDesktop({ args: [folder, loose] });
      try {
        await app.session.waitFor(counted(count), 600_000);
        // The host's watches are set a moment after the folder shows.
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const start = performance.now();
        await writeNotes(folder, 'branch', count);
        const written = performance.now();
        await app.session.waitFor(counted(2 * count), 600_000);
        const settled = performance.now();
        totalTimes.push(settled - start);
        burstTimes.push(settled - written);

        await app.session.execute(startRefresh);
        const { ms } = await app.session.waitFor<{ ms: number }>('return window.__benchResult', 600_000);
        refreshTimes.push(ms);
      } finally {
        await app.close();
      }
    }
    const value = median(burstTimes);
    const reference = median(refreshTimes);
    const ratio = value / reference;
    const figure = `${count.toLocaleString('en')} files changed at once in an open folder, from the last write until the panel settles, desktop (median of ${rounds})`;
    await appendFile(
      out,
      `| ${figure} | ${value.toFixed(0)} ms (from the first write: ${median(totalTimes).toFixed(0)} ms) | listing and reading the folder afresh (Refresh, ${(2 * count).toLocaleString('en')} files) ${reference.toFixed(0)} ms | ${ratio.toFixed(2)} | ≤ ${goal.toFixed(2)} × — ${ratio <= goal ? 'met' : 'missed'} |\n`,
    );
  } finally {
    await rm(root, { recursive: true, force: true });
  }
});
