// Figures for the editor, each against a reference measured in the same run:
// - renderMarkdown and toMarkdown at 10 KB to 5 MB of real Markdown, against
//   the browser's own native HTML parser reading the same rendered HTML;
// - a Visual write-back after typing in one paragraph, against converting the
//   whole surface (what every write-back cost before blocks were kept);
// - opening a 1 MB and a 5 MB document in each lens: to the first frame that
//   shows it (in the Visual lens its first part, the rest follows after the
//   paint) and, in the Visual lens, until the whole document is in the
//   surface, against marked + DOMPurify of the same text alone (Visual) or the
//   text set into a plain element (Raw);
// - key to next frame while typing in a 1 MB and a 5 MB document once it has
//   loaded, and the first key pressed while the rest is still loading.
import { appendFile } from 'node:fs/promises';
import { afterAll, beforeAll, it } from 'vitest';
import { openEditor, startHarness, type EditorPage, type Harness } from '../../tests/harness/page';
import { realMarkdown } from '../real-markdown';
import { caretInMiddleParagraph, typingLatencies } from './caret';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 5);

const row = (figure: string, value: string, reference: string, ratio: number, goal = '') =>
  appendFile(out, `| ${figure} | ${value} | ${reference} | ${ratio.toFixed(2)} | ${goal} |\n`);

const ms = (v: number) => `${v.toFixed(1)} ms`;
const label = (bytes: number) => (bytes >= 1e6 ? `${bytes / 1e6} MB` : `${bytes / 1e3} KB`);

let harness: Harness;

// Starts timing the next key, from its keydown to the frame after it, into
// window[slot]; returns whether the surface was still loading the rest.
function timeNextKey(page: EditorPage['page'], slot: string): Promise<boolean> {
  return page.evaluate((slot) => {
    (window as unknown as Record<string, Promise<number>>)[slot] = new Promise((ok) =>
      document.addEventListener(
        'keydown',
        (e) => {
          const start = e.timeStamp;
          requestAnimationFrame(() => setTimeout(() => ok(performance.now() - start), 0));
        },
        { once: true },
      ),
    );
    return document.querySelector('.content')!.hasAttribute('aria-busy');
  }, slot);
}

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

it('editor benchmarks', async () => {
  const sizes = (process.env.VELDRANE_BENCH_SIZES ?? '10000,100000,1000000,5000000').split(',').map(Number);
  const editor = await openEditor(harness, [{ id: 'd1', text: 'x' }]);
  const { page } = editor;

  for (const bytes of sizes) {
    const text = realMarkdown(bytes);
    const r = await page.evaluate(
      ({ text, rounds }) => {
        const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
        const h = window.harness;
        const time = (fn: () => void) => {
          const start = performance.now();
          fn();
          return performance.now() - start;
        };
        const render: number[] = [];
        const write: number[] = [];
        const native: number[] = [];
        let html = '';
        for (let i = 0; i < rounds; i++) {
          render.push(time(() => (html = h.renderMarkdown(text))));
          const box = document.createElement('template');
          native.push(time(() => (box.innerHTML = html)));
          write.push(time(() => h.toMarkdown(html)));
        }
        return { render: median(render), write: median(write), native: median(native) };
      },
      { text, rounds: bytes >= 5e6 ? Math.min(rounds, 3) : rounds },
    );
    const mb = text.length / 1e6;
    await row(
      `renderMarkdown ${label(bytes)}`,
      `${ms(r.render)} (${(mb / (r.render / 1000)).toFixed(1)} MB/s)`,
      `native HTML parse ${ms(r.native)}`,
      r.render / r.native,
    );
    await row(
      `toMarkdown ${label(bytes)}`,
      `${ms(r.write)} (${(mb / (r.write / 1000)).toFixed(1)} MB/s)`,
      `native HTML parse ${ms(r.native)}`,
      r.write / r.native,
    );
  }

  for (const bytes of sizes.filter((b) => b >= 1e6)) {
    const text = realMarkdown(bytes);
    const r = await page.evaluate(
      ({ text, rounds }) => {
        const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
        const h = window.harness;
        const surface = document.createElement('div');
        surface.contentEditable = 'true';
        document.body.appendChild(surface);
        const map = new h.BlockMap(surface);
        map.load(text);
        map.watch();
        surface.focus();
        const blocks = Array.from(surface.querySelectorAll(':scope > p, :scope > .sheet > p'));
        const block = blocks[Math.floor(blocks.length / 2)];
        const edits: number[] = [];
        const whole: number[] = [];
        for (let i = 0; i < rounds; i++) {
          const range = document.createRange();
          range.setStart(block.firstChild!, 1);
          const selection = document.getSelection()!;
          selection.removeAllRanges();
          selection.addRange(range);
          document.execCommand('insertText', false, 'x');
          let start = performance.now();
          map.writeBack();
          edits.push(performance.now() - start);
          start = performance.now();
          h.toMarkdown(surface.innerHTML);
          whole.push(performance.now() - start);
        }
        map.stop();
        surface.remove();
        return { edit: median(edits), whole: median(whole) };
      },
      { text, rounds },
    );
    await row(
      `Visual write-back, one paragraph of ${label(bytes)}`,
      ms(r.edit),
      `whole surface ${ms(r.whole)}`,
      r.edit / r.whole,
      `< 50 ms — ${r.edit < 50 ? 'met' : 'missed'}`,
    );
  }

  // Opening: the store's openDoc to the first frame that shows the document,
  // interleaved with the reference, several rounds each.
  const openRounds = Number(process.env.VELDRANE_BENCH_OPEN_ROUNDS ?? 5);
  for (const bytes of sizes.filter((b) => b >= 1e6)) {
    const text = realMarkdown(bytes);
    const rounds = bytes >= 5e6 ? Math.min(openRounds, 3) : openRounds;
    for (const view of ['visual', 'raw'] as const) {
      const r = await page.evaluate(
        async ({ text, view, tag, rounds }) => {
          const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
          const h = window.harness;
          const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
          const opens: number[] = [];
          const wholes: number[] = [];
          const references: number[] = [];
          const surface = () => document.querySelector('.content');
          const whole = async () => {
            while (surface()?.hasAttribute('aria-busy')) await new Promise((ok) => setTimeout(ok, 5));
          };
          for (let i = 0; i < rounds; i++) {
            const id = `${tag}-${i}`;
            const s = h.store.getState();
            s.setView(view);
            s.addSource(
              [{ id, name: id + '.md', path: id + '.md', group: '', text, dirty: false }],
              'Bench',
              {
                open: false,
              },
            );
            s.openDoc('d1');
            await frame();
            let start = performance.now();
            h.store.getState().openDoc(id);
            await frame();
            opens.push(performance.now() - start);
            await whole();
            await frame();
            wholes.push(performance.now() - start);
            h.store.getState().openDoc('d1');
            await frame();
            const box = document.createElement('div');
            box.className = 'reader';
            document.body.appendChild(box);
            start = performance.now();
            if (view === 'visual') h.referenceRender(text);
            else box.textContent = text;
            await frame();
            references.push(performance.now() - start);
            box.remove();
          }
          return { open: median(opens), whole: median(wholes), reference: median(references) };
        },
        { text, view, tag: `${view}-${bytes}`, rounds },
      );
      const visual = view === 'visual';
      await row(
        `open ${label(bytes)} in ${visual ? 'Visual' : 'Raw'} to first paint (median of ${rounds})`,
        ms(r.open),
        `${visual ? 'marked + DOMPurify of the same text' : 'text into a plain element'} ${ms(r.reference)}`,
        r.open / r.reference,
        visual && bytes === 1e6 ? `≤ 1.2 × — ${r.open / r.reference <= 1.2 ? 'met' : 'missed'}` : '',
      );
      if (visual) {
        await row(
          `open ${label(bytes)} in Visual until the whole document is in (median of ${rounds})`,
          ms(r.whole),
          `marked + DOMPurify of the same text ${ms(r.reference)}`,
          r.whole / r.reference,
        );
      }
    }
  }

  // Typing in a paragraph in the middle, with pauses that let the write-back
  // run between bursts: key to the next frame, and the longest task.
  for (const bytes of sizes.filter((b) => b >= 1e6)) {
    const text = realMarkdown(bytes);
    await page.evaluate(
      ({ text, id }) => {
        const s = window.harness.store.getState();
        s.setView('visual');
        s.addSource([{ id, name: id + '.md', path: id + '.md', group: '', text, dirty: false }], 'Typing');
        s.openDoc(id);
      },
      { text, id: `type-${bytes}` },
    );
    // Typing is measured on the loaded document; the first key while the rest
    // is still loading is its own row below. A command key (Ctrl+End) puts
    // the rest in at once (at 5 MB the slices alone can take minutes on a
    // loaded machine); it is sent again until the surface of this document
    // has taken it.
    await page.waitForTimeout(300);
    await page.waitForFunction(
      () => {
        const surface = document.querySelector('.content');
        if (!surface) return false;
        if (!surface.hasAttribute('aria-busy')) return true;
        surface.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', ctrlKey: true }));
        return false;
      },
      undefined,
      { timeout: 120_000, polling: 250 },
    );
    await page.evaluate(
      () =>
        new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 500)))),
    );
    await caretInMiddleParagraph(page);
    const typed = await typingLatencies(page, 400);
    const sorted = [...typed.latencies].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    const worst = sorted.at(-1) ?? 0;
    const longest = Math.max(0, ...typed.tasks);
    const frame = await page.evaluate(
      () =>
        new Promise<number>((ok) => requestAnimationFrame((a) => requestAnimationFrame((b) => ok(b - a)))),
    );
    await row(
      `key to next frame, typing 30 keys in ${label(bytes)} (median / worst)`,
      `${ms(median)} / ${ms(worst)}`,
      `one frame ${ms(frame)}`,
      median / frame,
    );

    // Open again and press a key in the first paragraph as soon as it shows:
    // the rest of the document goes in before the key acts.
    await page.evaluate(
      ({ id }) =>
        new Promise((ok) => {
          const s = window.harness.store.getState();
          s.openDoc('d1');
          requestAnimationFrame(() =>
            setTimeout(() => {
              window.harness.store.getState().openDoc(id);
              requestAnimationFrame(() => setTimeout(ok, 0));
            }, 0),
          );
        }),
      { id: `type-${bytes}` },
    );
    const early = await page.evaluate(() => {
      const surface = document.querySelector<HTMLElement>('.content')!;
      const busy = surface.hasAttribute('aria-busy');
      const p = surface.querySelector('p')!;
      const range = document.createRange();
      range.setStart(p.firstChild!, 0);
      surface.focus();
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
      return busy;
    });
    await timeNextKey(page, 'early');
    await page.keyboard.type('k');
    const firstKey = await page.evaluate(() => (window as unknown as { early: Promise<number> }).early);
    await row(
      `first key in ${label(bytes)} while the rest is still loading${early ? '' : ' (had loaded)'}`,
      ms(firstKey),
      `one frame ${ms(frame)}`,
      firstKey / frame,
    );
    // Typing leaves the rest loading; a command key (Ctrl+End) puts it in
    // before it acts.
    const command = await timeNextKey(page, 'command');
    await page.keyboard.press('Control+End');
    const commandKey = await page.evaluate(() => (window as unknown as { command: Promise<number> }).command);
    await row(
      `command key (Ctrl+End) in ${label(bytes)} while the rest is still loading${command ? '' : ' (had loaded)'}`,
      ms(commandKey),
      `one frame ${ms(frame)}`,
      commandKey / frame,
    );
    await appendFile(
      out,
      `| longest task while typing in ${label(bytes)} (${typed.tasks.length} tasks over 50 ms) | ${ms(longest)} | — | — | ` +
        (bytes === 1e6 ? `< 50 ms blocked — ${longest < 50 ? 'met' : 'missed'}` : '') +
        ' |\n',
    );
  }
  await editor.close();
});
