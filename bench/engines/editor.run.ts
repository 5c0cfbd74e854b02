// The editor where desktop users are: the same steps timed by the same
// in-page script in the desktop host's WebKitGTK and in the web app in
// Chromium, one size after the other, each engine in turn. The desktop
// figure is the value, Chromium's the reference; the goal is the ratio.
// Steps: opening a document in each lens (first paint; for Visual also until
// the whole document is in, and the longest gap between two frames meanwhile,
// which is the longest the page did not answer), switching lenses both ways,
// typing with real keys (key to next frame and the longest gap) and find in
// Raw per key of a four-letter query; and a 1 MB document of code blocks,
// formulas and diagrams opened until coloured, typeset and drawn, and typed
// in.
import { appendFile, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import type { Page } from 'playwright-core';
import { mixedDocument } from '../mixed-markdown';
import { realMarkdown } from '../real-markdown';
import {
  folderPicker,
  openApp,
  openFolderFromMenu,
  startRig,
  stopRig,
} from '../../tests/browser/frame-support';
import { findWindow, launchDesktop, xdotool, type DesktopApp } from '../../tests/support/desktop';
import { LIVE_FRAME } from '../../tests/support/frame';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const rounds = Number(process.env.VELDRANE_BENCH_ROUNDS ?? 3);
const sizes = (process.env.VELDRANE_BENCH_SIZES ?? '100000,1000000,5000000').split(',').map(Number);
const label = (bytes: number) => (bytes >= 1e6 ? `${bytes / 1e6} MB` : `${bytes / 1e3} KB`);
const nameOf = (bytes: number) => `doc-${label(bytes).replace(' ', '')}.md`;
const titleOf = (bytes: number) => `Bench document ${label(bytes)}`;
const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
// The query typed key by key into find; common enough in real READMEs to
// match often at every prefix.
const query = 'retu';

interface Step {
  // Until the new view first shows the document.
  first: number;
  // Until the Visual lens has the whole document in (Raw: as first).
  whole: number;
  // The longest gap between two frames from the click to the whole document.
  gap: number;
}

interface Typed {
  latencies: number[];
  gap: number;
  // The longest the page's thread was held: the longest wait of a timer
  // that asks to run at once, over and over (engines without a long-task
  // record show it this way too). A frame gap also holds the engine's
  // wait for the compositor, when the thread is free.
  task: number;
}

// The in-page part, the same text in both engines. `bench.step` clicks a
// file's row or a lens button and waits for the document in the lens asked
// for; `bench.typing*` record key to next frame and the longest frame gap;
// `bench.find` types the query into find one key at a time.
const pageScript = `
window.bench = (() => {
  const frame = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
  const gaps = () => {
    const g = { max: 0, last: performance.now(), run: true };
    const tick = (t) => { if (!g.run) return; g.max = Math.max(g.max, t - g.last); g.last = t; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    return g;
  };
  const shows = (lens, title) => {
    if (lens === 'raw') {
      const line = document.querySelector('#editor .cm-line');
      return !!line && line.textContent.includes(title);
    }
    const h = document.querySelector('.content.reader h1');
    return !!h && h.textContent.trim() === title;
  };
  const busy = () => !!document.querySelector('.content[aria-busy]');
  const until = async (test, limit) => {
    const end = performance.now() + limit;
    while (!test()) {
      if (performance.now() > end) throw new Error('timed out');
      await new Promise((ok) => requestAnimationFrame(ok));
    }
  };
  return {
    // Everything in, and every extra finished: no part still to come, no
    // code block waiting for colours, every formula and diagram drawn.
    finished() {
      const s = document.querySelector('.content');
      if (!s || s.hasAttribute('aria-busy')) return false;
      const highlights = window.CSS && CSS.highlights;
      if (s.querySelector('pre[data-vlx-wait]') && !(highlights && highlights.size)) return false;
      const math = Array.from(s.querySelectorAll('.vlx-math'));
      const drawn = Array.from(s.querySelectorAll('.vlx-diagram'));
      return (
        math.every((m) => m.shadowRoot && m.shadowRoot.firstChild) &&
        drawn.every((d) => d.shadowRoot && d.shadowRoot.querySelector('img, [role="note"]'))
      );
    },
    async stepFinished({ click, title }) {
      const g = gaps();
      const start = performance.now();
      document.querySelector(click).click();
      await until(() => shows('visual', title), 600000);
      await frame();
      const first = performance.now() - start;
      await until(() => window.bench.finished(), 600000);
      await frame();
      const whole = performance.now() - start;
      g.run = false;
      return { first, whole, gap: g.max };
    },
    async step({ click, lens, title }) {
      const g = gaps();
      const start = performance.now();
      document.querySelector(click).click();
      await until(() => shows(lens, title), 600000);
      await frame();
      const first = performance.now() - start;
      if (lens === 'visual') await until(() => !busy(), 600000);
      await frame();
      const whole = lens === 'visual' ? performance.now() - start : first;
      g.run = false;
      return { first, whole, gap: g.max };
    },
    typingStart() {
      const w = { latencies: [], g: gaps(), probe: { max: 0, last: performance.now(), run: true } };
      const probe = () => {
        const p = w.probe;
        if (!p.run) return;
        const t = performance.now();
        p.max = Math.max(p.max, t - p.last);
        p.last = t;
        setTimeout(probe, 0);
      };
      setTimeout(probe, 0);
      window.benchTyping = w;
      w.onKey = (e) => {
        const start = performance.now();
        requestAnimationFrame(() => setTimeout(() => w.latencies.push(performance.now() - start), 0));
      };
      document.addEventListener('keydown', w.onKey, true);
    },
    typingStop() {
      const w = window.benchTyping;
      w.g.run = false;
      w.probe.run = false;
      document.removeEventListener('keydown', w.onKey, true);
      return { latencies: w.latencies, gap: w.g.max, task: w.probe.max };
    },
    caretInMiddle(lens) {
      if (lens === 'raw') {
        const lines = document.querySelectorAll('#editor .cm-line');
        const line = lines[Math.floor(lines.length / 2)];
        line.scrollIntoView({ block: 'center' });
        const range = document.createRange();
        range.setStart(line.firstChild ?? line, 0);
        document.getElementById('editor').focus();
        const s = document.getSelection();
        s.removeAllRanges();
        s.addRange(range);
        return;
      }
      const p = document.querySelectorAll('.content > p, .content > .sheet > p');
      const block = p[Math.floor(p.length / 2)];
      block.scrollIntoView({ block: 'center' });
      const range = document.createRange();
      range.setStart(block.firstChild, 1);
      document.querySelector('.content').focus();
      const s = document.getSelection();
      s.removeAllRanges();
      s.addRange(range);
    },
    async find(query) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true }));
      await until(() => document.querySelector('.findbar input[aria-label="Find"]'), 10000);
      const field = document.querySelector('.findbar input[aria-label="Find"]');
      const count = () => document.querySelector('.find-count')?.textContent ?? '';
      const set = (value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      };
      set('');
      await frame();
      const times = [];
      for (let i = 1; i <= query.length; i++) {
        const before = count();
        const start = performance.now();
        set(query.slice(0, i));
        await until(() => count() !== before || performance.now() - start > 5000, 600000);
        await frame();
        times.push(performance.now() - start);
      }
      const matches = count();
      document.querySelector('.findbar button[aria-label="Close find"]')?.click();
      await frame();
      return { times, matches };
    },
  };
})();
`;

// What differs between the engines: how a script runs in the page and how
// keys are typed.
interface Engine {
  name: string;
  run<T>(call: string): Promise<T>;
  // Gives the window the keyboard, before any figure is taken: the focus
  // change repaints the window, which is no part of typing.
  focus(): Promise<void>;
  type(keys: string): Promise<void>;
  close(): Promise<void>;
}

async function chromium(folder: Record<string, string>): Promise<Engine> {
  const rig = await startRig();
  const { page } = await openApp(rig, { width: 1280, height: 820, prepare: folderPicker({ bench: folder }) });
  await openFolderFromMenu(page, 'bench');
  await page.evaluate(pageScript);
  return {
    name: 'Chromium',
    run: <T>(call: string) =>
      (page.evaluate(`(async () => ${call})()`) as Promise<T>).catch((error: unknown) => {
        throw new Error(`Chromium: ${call}: ${String(error)}`);
      }),
    focus: async () => page.bringToFront(),
    type: async (keys: string) => typeKeys(page, keys),
    close: () => stopRig(rig),
  };
}

async function typeKeys(page: Page, keys: string): Promise<void> {
  for (let i = 0; i < keys.length; i++) {
    await page.keyboard.type(keys[i]);
    await page.waitForTimeout(i % 5 === 4 ? 250 : 40);
  }
}

async function desktop(folder: Record<string, string>): Promise<Engine> {
  const disk = await mkdtemp(join(tmpdir(), 'veldrane-bench-engines-'));
  for (const [name, text] of Object.entries(folder)) await writeFile(join(disk, name), text);
  let app: DesktopApp | null = null;
  try {
    app = await launchDesktop({ args: [disk] });
    const { session } = app;
    await session.setTimeouts({ script: 900_000 });
    await session.waitFor(
      `return !!document.querySelector('${LIVE_FRAME}') && !!document.querySelector('.file')`,
      60_000,
    );
    await session.execute(pageScript);
    const window = await findWindow('Veldrane');
    const opened = app;
    return {
      name: 'WebKitGTK',
      run: <T>(call: string) =>
        session.executeAsync<T>(
          `const done = arguments[arguments.length - 1];
           (async () => ${call})().then(done, (e) => done({ error: String(e) }));`,
        ),
      focus: async () => {
        await xdotool('windowfocus', '--sync', window);
      },
      type: async (keys: string) => {
        for (let i = 0; i < keys.length; i++) {
          await xdotool('type', '--', keys[i]);
          await pause(i % 5 === 4 ? 250 : 40);
        }
      },
      close: async () => {
        await opened.close();
        await rm(disk, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await app?.close();
    await rm(disk, { recursive: true, force: true });
    throw error;
  }
}

async function call<T>(engine: Engine, what: string): Promise<T> {
  const result = await engine.run<T & { error?: string }>(what);
  if (result && typeof result === 'object' && 'error' in result && result.error) {
    throw new Error(`${engine.name}: ${what}: ${result.error}`);
  }
  return result;
}

const lensButton = (lens: 'visual' | 'raw') => `.lens .seg:nth-of-type(${lens === 'raw' ? 2 : 1})`;
const fileRow = (name: string) => `.file[data-tip="${name}"]`;

// Puts the small document in front, in the lens asked for.
async function showSmall(engine: Engine, lens: 'visual' | 'raw'): Promise<void> {
  await call(
    engine,
    `bench.step(${JSON.stringify({ click: fileRow('small.md'), lens: 'visual', title: 'Small' })})`,
  );
  if (lens === 'raw') {
    await call(
      engine,
      `bench.step(${JSON.stringify({ click: lensButton('raw'), lens: 'raw', title: 'Small' })})`,
    );
  }
}

interface Figures {
  openVisual: Step[];
  openRaw: Step[];
  toRaw: Step[];
  toVisual: Step[];
  typeVisual: Typed;
  typeRaw: Typed;
  find: number[];
  matches: string;
}

async function measure(engine: Engine, bytes: number): Promise<Figures> {
  const title = titleOf(bytes);
  const open = (lens: 'visual' | 'raw') =>
    call<Step>(engine, `bench.step(${JSON.stringify({ click: fileRow(nameOf(bytes)), lens, title })})`);
  const swap = (lens: 'visual' | 'raw') =>
    call<Step>(engine, `bench.step(${JSON.stringify({ click: lensButton(lens), lens, title })})`);
  const n = bytes >= 5e6 ? Math.min(rounds, 3) : rounds;
  const f: Figures = {
    openVisual: [],
    openRaw: [],
    toRaw: [],
    toVisual: [],
    typeVisual: { latencies: [], gap: 0, task: 0 },
    typeRaw: { latencies: [], gap: 0, task: 0 },
    find: [],
    matches: '',
  };
  for (let i = 0; i < n; i++) {
    await showSmall(engine, 'visual');
    f.openVisual.push(await open('visual'));
    f.toRaw.push(await swap('raw'));
    f.toVisual.push(await swap('visual'));
    await showSmall(engine, 'raw');
    f.openRaw.push(await open('raw'));
  }
  // Typing and find on the document as it stands now, open in Raw.
  const typing = async (lens: 'visual' | 'raw') => {
    await engine.focus();
    await pause(500);
    await call(engine, `bench.caretInMiddle(${JSON.stringify(lens)})`);
    await pause(300);
    await call(engine, `bench.typingStart()`);
    await engine.type('typing words here now, kkkkk kkkkk kkkkk kkkk');
    await pause(1000);
    return call<Typed>(engine, `bench.typingStop()`);
  };
  f.typeRaw = await typing('raw');
  const found = await call<{ times: number[]; matches: string }>(
    engine,
    `bench.find(${JSON.stringify(query)})`,
  );
  f.find = found.times;
  f.matches = found.matches;
  await swap('visual');
  f.typeVisual = await typing('visual');
  return f;
}

const mixedName = 'mixed-1MB.md';
const mixedTitle = 'Bench code, formulas and diagrams';

interface Mixed {
  open: Step[];
  typed: Typed;
}

// The document of code, formulas and diagrams: opened in Visual until it is
// coloured, typeset and drawn (the libraries loaded by a first open that is
// not counted), then typed in.
async function measureMixed(engine: Engine): Promise<Mixed> {
  const open = () =>
    call<Step>(
      engine,
      `bench.stepFinished(${JSON.stringify({ click: fileRow(mixedName), title: mixedTitle })})`,
    );
  await showSmall(engine, 'visual');
  await open();
  const steps: Step[] = [];
  for (let i = 0; i < rounds; i++) {
    await showSmall(engine, 'visual');
    steps.push(await open());
  }
  await engine.focus();
  await pause(1500);
  await call(engine, `bench.caretInMiddle('visual')`);
  await pause(300);
  await call(engine, `bench.typingStart()`);
  await engine.type('typing words here now, kkkkk kkkkk kkkkk kkkk');
  await pause(1000);
  const typed = await call<Typed>(engine, `bench.typingStop()`);
  return { open: steps, typed };
}

const ms = (v: number) => (v >= 1000 ? `${(v / 1000).toFixed(2)} s` : `${v.toFixed(1)} ms`);

async function row(figure: string, desk: number, chrome: number, goal: number | null): Promise<void> {
  const ratio = desk / Math.max(chrome, 0.1);
  const verdict = goal === null ? '' : `≤ ${goal} × — ${ratio <= goal ? 'met' : 'missed'}`;
  await appendFile(
    out,
    `| ${figure} | ${ms(desk)} | Chromium ${ms(chrome)} | ${ratio.toFixed(2)} | ${verdict} |\n`,
  );
}

async function absolute(figure: string, value: string, reference: string, verdict: string): Promise<void> {
  await appendFile(out, `| ${figure} | ${value} | ${reference} | — | ${verdict} |\n`);
}

it('the editor in WebKitGTK against Chromium', async () => {
  const folder: Record<string, string> = { 'small.md': '# Small\n\nA short note.\n' };
  for (const bytes of sizes) folder[nameOf(bytes)] = `# ${titleOf(bytes)}\n\n` + realMarkdown(bytes);
  const mixed = process.env.VELDRANE_BENCH_MIXED !== '0';
  if (mixed) folder[mixedName] = `# ${mixedTitle}\n\n` + mixedDocument(1e6);
  const extras: Record<string, Mixed> = {};

  const results: Record<string, Record<number, Figures>> = {};
  // One engine at a time (both at once would share the two cores), each
  // size in both before the next.
  const engines = [chromium, desktop];
  const open: Engine[] = [];
  try {
    for (const start of engines) open.push(await start(folder));
    // The mixed document first: the largest plain one leaves each engine
    // busy with its last edits for a long while.
    if (mixed) for (const engine of open) extras[engine.name] = await measureMixed(engine);
    for (const bytes of sizes) {
      for (const engine of open) {
        results[engine.name] ??= {};
        results[engine.name][bytes] = await measure(engine, bytes);
      }
    }
  } finally {
    for (const engine of open) await engine.close().catch(() => undefined);
  }

  for (const bytes of sizes) {
    const d = results.WebKitGTK[bytes];
    const c = results.Chromium[bytes];
    const n = d.openVisual.length;
    const of = `${label(bytes)}, WebKitGTK against Chromium, median of ${n}`;
    const m = (steps: Step[], key: keyof Step) => median(steps.map((s) => s[key]));
    await row(`open ${of}: in Visual, first paint`, m(d.openVisual, 'first'), m(c.openVisual, 'first'), 1.5);
    await row(
      `open ${of}: in Visual, whole document in`,
      m(d.openVisual, 'whole'),
      m(c.openVisual, 'whole'),
      1.5,
    );
    await row(
      `open ${of}: in Visual, longest frame gap`,
      m(d.openVisual, 'gap'),
      m(c.openVisual, 'gap'),
      1.5,
    );
    await row(`open ${of}: in Raw, text shown`, m(d.openRaw, 'first'), m(c.openRaw, 'first'), 1.5);
    await row(`switch Visual → Raw, ${of}`, m(d.toRaw, 'first'), m(c.toRaw, 'first'), 1.5);
    await row(
      `switch Raw → Visual, ${of}: whole document in`,
      m(d.toVisual, 'whole'),
      m(c.toVisual, 'whole'),
      1.5,
    );
    await row(
      `typing 45 keys in Visual, ${label(bytes)}: key to next frame (median; WebKitGTK against Chromium)`,
      median(d.typeVisual.latencies),
      median(c.typeVisual.latencies),
      1.5,
    );
    await row(
      `typing in Visual, ${label(bytes)}: longest frame gap`,
      d.typeVisual.gap,
      c.typeVisual.gap,
      1.5,
    );
    await row(
      `typing 45 keys in Raw, ${label(bytes)}: key to next frame (median)`,
      median(d.typeRaw.latencies),
      median(c.typeRaw.latencies),
      1.5,
    );
    await row(`typing in Raw, ${label(bytes)}: longest frame gap`, d.typeRaw.gap, c.typeRaw.gap, 1.5);
    await row(
      `typing in Visual and in Raw, ${label(bytes)}: longest task (timer probe)`,
      Math.max(d.typeVisual.task, d.typeRaw.task),
      Math.max(c.typeVisual.task, c.typeRaw.task),
      1.5,
    );
    await row(
      `find in Raw, ${label(bytes)}: per key of "${query}" (median of ${query.length} keys; ${d.matches} in WebKitGTK, ${c.matches} in Chromium)`,
      median(d.find),
      median(c.find),
      1.5,
    );
    if (bytes >= 1e6) {
      const longest = m(d.openVisual, 'gap');
      await absolute(
        `open ${label(bytes)} in Visual in WebKitGTK: longest frame gap`,
        ms(longest),
        '—',
        `< 100 ms — ${longest < 100 ? 'met' : 'missed'}`,
      );
    }
    if (bytes >= 5e6) {
      const worst = Math.max(median(d.find), median(c.find));
      await absolute(
        `find in Raw, ${label(bytes)}: per key, the slower engine`,
        ms(worst),
        '—',
        `≤ 50 ms — ${worst <= 50 ? 'met' : 'missed'}`,
      );
    }
  }
  if (mixed) {
    const d = extras.WebKitGTK;
    const c = extras.Chromium;
    const m = (steps: Step[], key: keyof Step) => median(steps.map((s) => s[key]));
    const of = `1 MB of code, formulas and diagrams, WebKitGTK against Chromium, median of ${d.open.length}`;
    await row(`open ${of}: in Visual, first paint`, m(d.open, 'first'), m(c.open, 'first'), 1.5);
    await row(
      `open ${of}: until coloured, typeset and drawn (libraries loaded)`,
      m(d.open, 'whole'),
      m(c.open, 'whole'),
      1.5,
    );
    await row(`open ${of}: longest frame gap`, m(d.open, 'gap'), m(c.open, 'gap'), 1.5);
    await row(
      'typing 45 keys in it (Visual): key to next frame (median; WebKitGTK against Chromium)',
      median(d.typed.latencies),
      median(c.typed.latencies),
      1.5,
    );
    await absolute(
      'typing in it in WebKitGTK: longest task (timer probe)',
      ms(d.typed.task),
      `Chromium ${ms(c.typed.task)}`,
      `< 50 ms — ${d.typed.task < 50 ? 'met' : 'missed'}`,
    );
    await row('typing in it: longest frame gap', d.typed.gap, c.typed.gap, 1.5);
  }
});
