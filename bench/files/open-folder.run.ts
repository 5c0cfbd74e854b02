// Opening a folder of many small Markdown files in the desktop host, from the
// shortcut until the side panel lists them, against `cat` of the same files in
// the same run. Writes table rows to VELDRANE_BENCH_OUT.
import { spawnSync } from 'node:child_process';
import { appendFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { launchDesktop } from '../../tests/support/desktop';

const sizes = (process.env.VELDRANE_BENCH_FOLDER_SIZES ?? '2000,10000').split(',').map(Number);
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 3);
const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';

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

// Presses the shortcut and notes, in the page, when the notice that the
// folder is loaded appears and the frame after it is drawn, so the list is
// on screen. Polled from outside: one long WebDriver call would outlast the
// HTTP client's patience on the larger folders.
const startOpen = `
  const [count] = arguments;
  const hint = document.querySelector('.hint');
  const wanted = 'Loaded ' + count + ' markdown files from ';
  window.__benchResult = null;
  const start = performance.now();
  const observer = new MutationObserver(() => {
    if (!hint.textContent.startsWith(wanted)) return;
    observer.disconnect();
    requestAnimationFrame(() => {
      window.__benchResult = { ms: performance.now() - start, rows: document.querySelectorAll('.file').length };
    });
  });
  observer.observe(hint, { childList: true, characterData: true, subtree: true });
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', ctrlKey: true, shiftKey: true, bubbles: true }));
`;

it('opens folders of many small files', async () => {
  const root = await mkdtemp(join(tmpdir(), 'veldrane-bench-'));
  try {
    for (const count of sizes) {
      const folder = await makeFolder(root, count);
      const app = await launchDesktop({ dialogs: Array.from({ length: rounds }, () => folder) });
      try {
        await app.session.waitFor('return document.querySelector(".hint")', 20_000);
        const appTimes: number[] = [];
        const catTimes: number[] = [];
        for (let r = 0; r < rounds; r++) {
          catTimes.push(catMs(folder));
          await app.session.execute(startOpen, [count]);
          const { ms, rows } = await app.session.waitFor<{ ms: number; rows: number }>(
            'return window.__benchResult',
            1_800_000,
          );
          if (rows < count) throw new Error(`only ${rows} rows listed`);
          appTimes.push(ms);
        }
        const value = median(appTimes);
        const reference = median(catTimes);
        const figure = `open folder of ${count.toLocaleString('en')} files until listed (desktop)`;
        await appendFile(
          out,
          `| ${figure} | ${value.toFixed(0)} ms | cat of the same files ${reference.toFixed(0)} ms | ${(value / reference).toFixed(1)}× | at most 10× cat |\n`,
        );
      } finally {
        await app.close();
      }
    }
  } finally {
    await rm(root, { recursive: true, force: true });
  }
});
