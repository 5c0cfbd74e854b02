// renderMarkdown and toMarkdown in Chromium at 10 KB to 5 MB of real Markdown
// (the README files of installed packages and the CommonMark reference text),
// against the native C implementation of GitHub-flavoured Markdown on the same
// input: Markdown to HTML for renderMarkdown, and Markdown parsed and written
// back as Markdown for toMarkdown (the native library has no HTML reader, so
// this is the nearest native cost of producing Markdown). Rounds interleave
// the two sides so load on the machine falls on both alike.
import { execFileSync } from 'node:child_process';
import { appendFile } from 'node:fs/promises';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import { openEditor, startHarness, type Harness } from '../../tests/harness/page';
import { packageMarkdownFiles, referenceText } from '../../tests/harness/corpus';
import { cutTo } from '../real-markdown';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const native = process.env.VELDRANE_CMARK_REF ?? '';
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 9);

function corpusText(): string {
  const readmes = packageMarkdownFiles({ docs: false }).map((path) => readFileSync(path, 'utf8'));
  return [referenceText(), ...readmes].join('\n\n');
}

const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const label = (bytes: number) => (bytes >= 1e6 ? `${bytes / 1e6} MB` : `${bytes / 1e3} KB`);
const rate = (bytes: number, ms: number) => `${(bytes / 1e6 / (ms / 1000)).toFixed(1)} MB/s`;

function nativeMs(mode: 'html' | 'commonmark', file: string, times: number): number {
  const [ms] = execFileSync(native, [mode, String(times), file], { encoding: 'utf8' })
    .trim()
    .split(' ');
  return Number(ms);
}

let harness: Harness;
let work: string;

beforeAll(async () => {
  if (!native) throw new Error('VELDRANE_CMARK_REF must name the native reference program');
  harness = await startHarness();
  work = mkdtempSync(join(tmpdir(), 'veldrane-render-bench-'));
});

afterAll(async () => {
  await harness?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

it('rendering benchmarks', async () => {
  const all = corpusText();
  const sizes = (process.env.VELDRANE_BENCH_SIZES ?? '10000,100000,1000000,5000000').split(',').map(Number);
  const editor = await openEditor(harness, [{ id: 'd1', text: 'x' }]);
  const { page } = editor;
  for (const bytes of sizes) {
    const text = cutTo(all, bytes);
    const file = join(work, `${bytes}.md`);
    writeFileSync(file, text);
    const n = bytes >= 5e6 ? Math.min(rounds, 5) : rounds;
    // Short inputs are repeated inside one timing so the clock's grain does not dominate.
    const inner = bytes <= 10_000 ? 20 : bytes <= 100_000 ? 4 : 1;
    const render: number[] = [];
    const write: number[] = [];
    const cHtml: number[] = [];
    const cMd: number[] = [];
    // One warm-up of each side, not counted.
    await page.evaluate((t) => window.harness.toMarkdown(window.harness.renderMarkdown(t)), text);
    nativeMs('html', file, 1);
    for (let i = 0; i < n; i++) {
      const r = await page.evaluate(
        ({ text, inner }) => {
          const h = window.harness;
          let html = '';
          let start = performance.now();
          for (let k = 0; k < inner; k++) html = h.renderMarkdown(text);
          const render = (performance.now() - start) / inner;
          start = performance.now();
          for (let k = 0; k < inner; k++) h.toMarkdown(html);
          return { render, write: (performance.now() - start) / inner };
        },
        { text, inner },
      );
      render.push(r.render);
      write.push(r.write);
      cHtml.push(nativeMs('html', file, inner));
      cMd.push(nativeMs('commonmark', file, inner));
    }
    const rm = median(render);
    const wm = median(write);
    const hm = median(cHtml);
    const mm = median(cMd);
    const size = Buffer.byteLength(text);
    await appendFile(
      out,
      `| renderMarkdown ${label(bytes)} (median of ${n}) | ${rm.toFixed(1)} ms (${rate(size, rm)}) | ` +
        `native GFM to HTML ${hm.toFixed(2)} ms (${rate(size, hm)}) | ${(rm / hm).toFixed(2)} | — (report) |\n` +
        `| toMarkdown ${label(bytes)} (median of ${n}) | ${wm.toFixed(1)} ms (${rate(size, wm)}) | ` +
        `native GFM to Markdown ${mm.toFixed(2)} ms (${rate(size, mm)}) | ${(wm / mm).toFixed(2)} | — (report) |\n`,
    );
  }
  await editor.close();
});
