// A 1 MB document holding 300 highlighted code blocks, 200 formulas and 5
// diagrams, in the Visual lens in Chromium, each figure against marked +
// DOMPurify of the same text measured in the same run:
// - open to the first frame that shows it, and until the whole document is
//   in the surface with its code coloured, formulas typeset and diagrams
//   drawn;
// - typing 30 keys in a paragraph once it has loaded: key to next frame and
//   the longest task.
// The code blocks are those the installed packages' READMEs hold; the prose
// around them is those READMEs' paragraphs.
import { appendFile } from 'node:fs/promises';
import { afterAll, beforeAll, it } from 'vitest';
import { openEditor, startHarness, type Harness } from '../../tests/harness/page';
import { caretInMiddleParagraph, typingLatencies } from '../editor/caret';
import { mixedDocument } from '../mixed-markdown';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 3);

const row = (figure: string, value: string, reference: string, ratio: number, goal = '') =>
  appendFile(out, `| ${figure} | ${value} | ${reference} | ${ratio.toFixed(2)} | ${goal} |\n`);
const ms = (v: number) => `${v.toFixed(1)} ms`;

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

it('code, formulas and diagrams in a 1 MB document', async () => {
  const text = mixedDocument(1e6);
  const editor = await openEditor(harness, [{ id: 'd1', text: 'x' }]);
  const { page } = editor;
  const r = await page.evaluate(
    async ({ text, rounds }) => {
      const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
      const h = window.harness;
      const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
      const surface = () => document.querySelector('.content');
      // Everything in, and every extra finished: no part still to come, no
      // code block waiting for colours, every formula and diagram drawn.
      const finished = () => {
        const s = surface();
        if (!s || s.hasAttribute('aria-busy')) return false;
        if (s.querySelector('pre[data-vlx-wait]') && !CSS.highlights.size) return false;
        const math = Array.from(s.querySelectorAll('.vlx-math'));
        const drawn = Array.from(s.querySelectorAll('.vlx-diagram'));
        return (
          math.every((m) => m.shadowRoot?.firstChild) &&
          drawn.every((d) => d.shadowRoot?.querySelector('img, [role="note"]'))
        );
      };
      const opens: number[] = [];
      const wholes: number[] = [];
      const references: number[] = [];
      for (let i = 0; i < rounds; i++) {
        const id = `mixed-${i}`;
        const s = h.store.getState();
        s.addSource([{ id, name: id + '.md', path: id + '.md', group: '', text, dirty: false }], 'Bench', {
          open: false,
        });
        s.openDoc('d1');
        await frame();
        const start = performance.now();
        h.store.getState().openDoc(id);
        await frame();
        opens.push(performance.now() - start);
        while (!finished()) await new Promise((ok) => setTimeout(ok, 10));
        await frame();
        wholes.push(performance.now() - start);
        h.store.getState().openDoc('d1');
        await frame();
        const at = performance.now();
        h.referenceRender(text);
        await frame();
        references.push(performance.now() - at);
      }
      return {
        open: median(opens),
        whole: median(wholes),
        firstWhole: wholes[0],
        reference: median(references),
      };
    },
    { text, rounds },
  );
  await row(
    `open 1 MB of code, formulas and diagrams in Visual to first paint (median of ${rounds})`,
    ms(r.open),
    `marked + DOMPurify of the same text ${ms(r.reference)}`,
    r.open / r.reference,
  );
  await row(
    `open it until coloured, typeset and drawn (first open ${ms(r.firstWhole)}, libraries loaded; median of ${rounds})`,
    ms(r.whole),
    `marked + DOMPurify of the same text ${ms(r.reference)}`,
    r.whole / r.reference,
  );

  // Typing, once the document and its extras are in.
  await page.evaluate(() => window.harness.store.getState().openDoc('mixed-0'));
  await page.waitForFunction(
    () => !document.querySelector('.content')?.hasAttribute('aria-busy'),
    undefined,
    {
      timeout: 120_000,
    },
  );
  await page.waitForTimeout(1500);
  await caretInMiddleParagraph(page);
  const typed = await typingLatencies(page, 600);
  const sorted = [...typed.latencies].sort((a, b) => a - b);
  const frame = await page.evaluate(
    () => new Promise<number>((ok) => requestAnimationFrame((a) => requestAnimationFrame((b) => ok(b - a)))),
  );
  await row(
    'key to next frame, typing 30 keys in it (median / worst)',
    `${ms(sorted[Math.floor(sorted.length / 2)])} / ${ms(sorted.at(-1) ?? 0)}`,
    `one frame ${ms(frame)}`,
    sorted[Math.floor(sorted.length / 2)] / frame,
  );
  const longest = Math.max(0, ...typed.tasks);
  await appendFile(
    out,
    `| longest task while typing in it (${typed.tasks.length} tasks over 50 ms) | ${ms(longest)} | — | — | ` +
      `< 50 ms blocked — ${longest < 50 ? 'met' : 'missed'} |\n`,
  );
  await editor.close();
});
