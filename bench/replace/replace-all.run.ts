// Replace all on about 5,000 occurrences of a word in 1 MB of real Markdown,
// in each lens, in Chromium and in the desktop host's WebKitGTK in the same
// run: from the click on "Replace all" until the text is written back and the
// next frame is drawn. The reference is the engine's own String.replace of
// the same expression over the same text, the least a replacement can cost.
// The undo of the replacement (one step) is timed beside it.
import { appendFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { realMarkdown } from '../real-markdown';
import { openEditor, startHarness } from '../../tests/harness/page';
import { launchDesktop } from '../../tests/support/desktop';
import { LIVE_FRAME } from '../../tests/support/frame';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 5);
const bytes = 1e6;
const wanted = 5000;
const goalMs = 1000;

interface Query {
  word: string;
  whole: boolean;
}

// The words tried, as whole words and as parts of words. The source of a
// README counts more of a word than its Visual lens shows (HTML tag names
// such as `<a>`, link addresses), so the query is the one whose count in
// the Visual lens comes nearest 5,000.
const candidates: Query[] = ['the', 'a', 'to', 'and', 'of', 'in', 'is', 'for'].flatMap((word) => [
  { word, whole: true },
  { word, whole: false },
]);

// Runs in the page: the count the find bar shows for each query.
const counts = String(async function counts(queries: Query[]): Promise<number[]> {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const setValue = (el: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  type Handle = { openFind(replace: boolean): void };
  (window as unknown as { harness: { editor: { current: Handle } } }).harness.editor.current.openFind(true);
  for (let i = 0; i < 200 && !document.querySelector('.findbar input[aria-label="Find"]'); i++) await frame();
  const find = document.querySelector<HTMLInputElement>('.findbar input[aria-label="Find"]')!;
  const whole = document.querySelector<HTMLButtonElement>('.findbar button[aria-label="Whole word"]')!;
  const found: number[] = [];
  for (const query of queries) {
    if ((whole.getAttribute('aria-pressed') === 'true') !== query.whole) whole.click();
    setValue(find, query.word);
    await frame();
    found.push(Number(document.querySelector('.find-count')!.textContent!.split('/')[1] ?? 0));
  }
  document.querySelector<HTMLButtonElement>('.findbar button[aria-label="Close find"]')!.click();
  return found;
});

interface Measured {
  count: number;
  replace: number;
  undo: number;
  reference: number;
  error?: string;
}

// Runs in the page: opens find with replace (the editor handle in the
// harness, Ctrl+H in the app), turns whole words on, and times rounds of
// Replace all and its undo. The lens writes back at once on losing the focus;
// the bench asks for that instead of waiting out the pause after an edit.
const measure = String(async function measure(args: {
  word: string;
  whole: boolean;
  replacement: string;
  rounds: number;
  harness: boolean;
}): Promise<Measured> {
  const { word, whole: wholeWord, replacement, rounds, harness } = args;
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const setValue = (el: HTMLInputElement, value: string) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  type Handle = { format(kind: string): void; openFind(replace: boolean): void };
  const handle = () =>
    (window as unknown as { harness: { editor: { current: Handle } } }).harness.editor.current;
  const raw = document.querySelector('.editorwrap') !== null;
  const content = document.querySelector<HTMLElement>('.content')!;
  if (harness) handle().openFind(true);
  else window.dispatchEvent(new KeyboardEvent('keydown', { key: 'h', ctrlKey: true, bubbles: true }));
  for (let i = 0; i < 200 && !document.querySelector('.findbar input[aria-label="Replace with"]'); i++)
    await frame();
  const find = document.querySelector<HTMLInputElement>('.findbar input[aria-label="Find"]')!;
  const field = document.querySelector<HTMLInputElement>('.findbar input[aria-label="Replace with"]')!;
  const whole = document.querySelector<HTMLButtonElement>('.findbar button[aria-label="Whole word"]')!;
  if ((whole.getAttribute('aria-pressed') === 'true') !== wholeWord) whole.click();
  setValue(find, word);
  setValue(field, replacement);
  await frame();
  const count = Number(document.querySelector('.find-count')!.textContent!.split('/')[1] ?? 0);
  const all = document.querySelector<HTMLButtonElement>('.findbar button[aria-label="Replace all"]')!;
  const text = () =>
    raw ? (document.getElementById('editor') as HTMLInputElement).value : content.textContent!;
  const writeBack = () => {
    if (!raw) content.dispatchEvent(new FocusEvent('focusout'));
  };
  const undo = () => {
    if (harness) handle().format('undo');
    else document.querySelector<HTMLButtonElement>('button[data-tip="Undo"]')!.click();
  };
  const pattern = wholeWord
    ? new RegExp(`(?<![\\p{L}\\p{N}\\p{M}_])${word}(?![\\p{L}\\p{N}\\p{M}_])`, 'giu')
    : new RegExp(word, 'giu');
  const replaces: number[] = [];
  const undos: number[] = [];
  const references: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const before = text();
    let start = performance.now();
    all.click();
    writeBack();
    await frame();
    replaces.push(performance.now() - start);
    if (text() === before) return { count, replace: 0, undo: 0, reference: 0, error: 'nothing replaced' };
    start = performance.now();
    before.replace(pattern, replacement);
    references.push(performance.now() - start);
    start = performance.now();
    undo();
    writeBack();
    await frame();
    undos.push(performance.now() - start);
    if (text() !== before) return { count, replace: 0, undo: 0, reference: 0, error: 'undo did not restore' };
  }
  document.querySelector<HTMLButtonElement>('.findbar button[aria-label="Close find"]')!.click();
  return { count, replace: median(replaces), undo: median(undos), reference: median(references) };
});

const ms = (v: number) => `${v.toFixed(1)} ms`;

async function row(engine: string, lens: string, query: Query, r: Measured) {
  if (r.error) throw new Error(`${engine} ${lens}: ${r.error}`);
  const what = `"${query.word}"${query.whole ? ' as a whole word' : ''}`;
  await appendFile(
    out,
    `| Replace all, ${r.count} occurrences of ${what} in 1 MB, ${lens} (${engine}; median of ${rounds}) | ` +
      `${ms(r.replace)} (its undo ${ms(r.undo)}) | String.replace of the same ${ms(r.reference)} | ` +
      `${(r.replace / Math.max(r.reference, 0.1)).toFixed(2)} | < ${goalMs} ms — ${r.replace < goalMs ? 'met' : 'missed'} |\n`,
  );
}

it('replace all in both engines', async () => {
  const text = realMarkdown(bytes);
  let args = { ...candidates[0], replacement: '', rounds };
  const harness = await startHarness();
  try {
    for (const view of ['visual', 'raw'] as const) {
      const editor = await openEditor(harness, [{ id: 'big', text }], { view });
      await editor.page.waitForFunction(
        () => !document.querySelector('.content')?.hasAttribute('aria-busy'),
        null,
        {
          timeout: 120_000,
        },
      );
      if (view === 'visual') {
        const found = (await editor.page.evaluate(`(${counts})(${JSON.stringify(candidates)})`)) as number[];
        const best = found.reduce(
          (b, n, i) => (Math.abs(n - wanted) < Math.abs(found[b] - wanted) ? i : b),
          0,
        );
        args = { ...candidates[best], replacement: 'X' + candidates[best].word, rounds };
      }
      const r = (await editor.page.evaluate(
        `(${measure})(${JSON.stringify({ ...args, harness: true })})`,
      )) as Measured;
      await row('Chromium', view === 'visual' ? 'Visual' : 'Raw', args, r);
      await editor.close();
    }
  } finally {
    await harness.close();
  }

  const disk = await mkdtemp(join(tmpdir(), 'veldrane-replace-'));
  const file = join(disk, 'big.md');
  await writeFile(file, text);
  const app = await launchDesktop({ dialogs: [file] });
  try {
    const { session } = app;
    await session.setTimeouts({ script: 600_000 });
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
    await session.click(await session.findElement('.welcome .open-btn.primary'));
    await session.waitFor('return document.querySelector(".content.reader p")', 60_000);
    await session.waitFor('return !document.querySelector(".content").hasAttribute("aria-busy")', 300_000);
    // Raw first: its undo gives the source back byte for byte, so the Visual
    // lens then opens the same text.
    for (const lens of ['Raw', 'Visual'] as const) {
      await session.click(await session.findElement(`.lens .seg:nth-of-type(${lens === 'Raw' ? 2 : 1})`));
      await session.waitFor(
        lens === 'Raw'
          ? 'return document.querySelector("#editor .cm-line")'
          : 'return document.querySelector(".content.reader p") && !document.querySelector(".content").hasAttribute("aria-busy")',
        300_000,
      );
      const r = await session.executeAsync<Measured>(
        `const done = arguments[arguments.length - 1];
         (${measure})(${JSON.stringify({ ...args, harness: false })}).then(done, (e) => done({ error: String(e) }));`,
      );
      await row('WebKitGTK', lens, args, r);
    }
  } finally {
    await app.close();
    await rm(disk, { recursive: true, force: true });
  }
});
