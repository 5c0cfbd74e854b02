// Searching every file of an open folder of 10,000 files of 10 KB of real
// Markdown in the desktop host: from the start of the search (its progress
// bar shows) until the last file is searched and the results are drawn,
// against `grep -r` of the same word over the same folder, interleaved in
// the same run. The app searches the text it holds (read when the folder
// was opened); grep reads the files from the page cache. The first search
// also hands the texts to the search worker, which keeps them for the next
// ones: it is shown on its own and left out of the median.
import { spawnSync } from 'node:child_process';
import { appendFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { packageMarkdownFiles } from '../../tests/harness/corpus';
import { launchDesktop } from '../../tests/support/desktop';
import { LIVE_FRAME } from '../../tests/support/frame';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const count = Number(process.env.VELDRANE_BENCH_SEARCH_FILES ?? 10_000);
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 5);
const word = 'function';
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

async function makeFolder(root: string): Promise<string> {
  const all = packageMarkdownFiles({ docs: false })
    .map((path) => readFileSync(path, 'utf8'))
    .join('\n\n');
  const folder = join(root, 'notes');
  for (let i = 0; i < count; i++) {
    const sub = join(folder, `part-${Math.floor(i / 100)}`);
    if (i % 100 === 0) await mkdir(sub, { recursive: true });
    const at = (i * 7919) % Math.max(1, all.length - 10_240);
    await writeFile(join(sub, `note-${i}.md`), all.slice(at, at + 10_240));
  }
  return folder;
}

function grepMs(folder: string): number {
  const start = process.hrtime.bigint();
  const result = spawnSync('grep', ['-r', '-i', '-c', word, folder], { maxBuffer: 64 << 20 });
  if (result.status !== 0 && result.status !== 1) throw new Error(`grep failed: ${result.stderr}`);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// In the page: types the word into the panel's field and times from the
// start of the search to its end with the results drawn.
const searchOnce = `
  const [word] = arguments;
  const done = arguments[arguments.length - 1];
  const field = document.querySelector('.search-panel input');
  const set = (value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  set('');
  setTimeout(() => {
    let start = 0;
    const watch = () => {
      if (!start && document.querySelector('.search-bar')) start = performance.now();
      const text = document.querySelector('.search-status > span')?.textContent ?? '';
      if (start && !document.querySelector('.search-bar') && text.includes('files')) {
        requestAnimationFrame(() => done({ ms: performance.now() - start, summary: text }));
        return;
      }
      setTimeout(watch, 1);
    };
    set(word);
    watch();
  }, 300);
`;

it('folder search against grep -r', async () => {
  const disk = await mkdtemp(join(tmpdir(), 'veldrane-search-bench-'));
  try {
    const folder = await makeFolder(disk);
    const app = await launchDesktop({ dialogs: [folder] });
    try {
      const { session } = app;
      await session.setTimeouts({ script: 600_000 });
      await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome")`, 60_000);
      await session.click(await session.findElement('.welcome .open-btn.ghost'));
      await session.waitFor('return document.querySelectorAll(".rail .file").length > 0', 300_000);
      await session.waitFor(
        `return (document.querySelector('.hint')?.textContent ?? '').includes('Loaded ${count}')`,
        600_000,
      );
      await session.execute(
        `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F', ctrlKey: true, shiftKey: true, bubbles: true }))`,
      );
      await session.waitFor('return document.querySelector(".search-panel input")', 20_000);
      const ours: number[] = [];
      const greps: number[] = [];
      let summary = '';
      for (let i = 0; i <= rounds; i++) {
        const r = await session.executeAsync<{ ms: number; summary: string }>(searchOnce, [word]);
        ours.push(r.ms);
        summary = r.summary;
        greps.push(grepMs(folder));
      }
      const first = ours.shift()!;
      greps.shift();
      const a = median(ours);
      const g = median(greps);
      await appendFile(
        out,
        `| search ${count} files of 10 KB for "${word}" in the desktop host (${summary}; median of ${rounds} after a first of ${first.toFixed(0)} ms) | ` +
          `${a.toFixed(0)} ms | grep -r ${g.toFixed(0)} ms | ${(a / g).toFixed(2)} | ≤ 2 × — ${a / g <= 2 ? 'met' : 'missed'} |\n`,
      );
    } finally {
      await app.close();
    }
  } finally {
    await rm(disk, { recursive: true, force: true });
  }
});
