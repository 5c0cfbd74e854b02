// Real Markdown nobody here wrote, in the desktop app's own engine: a sample
// of the installed packages' Markdown files (and the hostile documents that
// try to cover the window), copied at test time into a folder the app opens
// through its folder dialog. For each file: Raw shows exactly the file's
// text and nothing else; a Visual visit changes nothing; a word typed with
// the keyboard into a paragraph and saved with Ctrl+S changes the file only
// inside that paragraph; nothing the document draws leaves the stage or
// covers the app's controls, which still take their clicks.
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  checkParagraphEdit,
  describeSample,
  fileText,
  pickDocuments,
  rawLensTextScript,
  type RealDoc,
} from '../support/corpus';
import { launchDesktop, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';
import { hostile } from '../support/hostile';
import {
  caretInParagraph,
  coveredControls,
  escapingBoxes,
  pageScript,
  settled,
  strayInRaw,
} from '../support/real-docs';

const sampleSize = Number(process.env.VELDRANE_DESKTOP_CORPUS_SAMPLE ?? 30);
const typedWord = 'zqxrealdoc';

let disk: string;
let app: DesktopApp;
let docs: Array<RealDoc & { row: string; copy: string }>;
// What the Raw lens showed besides the text, by file: its own check below.
const strayInRawLens: Record<string, string[]> = {};

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-real-'));
  const folder = join(disk, 'real');
  const sample = pickDocuments(sampleSize);
  console.log(describeSample(sample));
  docs = [];
  // One folder a file: many are called README.md.
  for (const [i, doc] of sample.entries()) {
    const dir = `${String(i).padStart(2, '0')}-${doc.name.replace(/^node_modules\//, '').replace(/[^\w.-]+/g, '_')}`;
    const name = doc.path
      .split('/')
      .pop()!
      .replace(/\.txt$/, '.md');
    await mkdir(join(folder, dir), { recursive: true });
    await writeFile(join(folder, dir, name), doc.bytes);
    docs.push({ ...doc, row: `${dir}/${name}`, copy: join(folder, dir, name) });
  }
  for (const [name, text] of Object.entries(hostile)) {
    await mkdir(join(folder, 'hostile'), { recursive: true });
    await writeFile(join(folder, 'hostile', name), text);
  }
  app = await launchDesktop({ dialogs: [folder] });
  await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome")`, 60_000);
  await click('.welcome .open-btn.ghost');
  await app.session.waitFor('return document.querySelectorAll(".rail .file").length > 0', 30_000);
}, 120_000);

afterAll(async () => {
  await app?.close();
  if (disk) await rm(disk, { recursive: true, force: true });
});

async function click(css: string): Promise<void> {
  await app.session.click(await app.session.findElement(css));
}

const run = <T>(fn: (...args: never[]) => unknown, ...args: unknown[]) =>
  app.session.execute<T>(pageScript(fn, ...args));

async function waitSettled(): Promise<void> {
  await app.session.executeAsync(`(${settled.toString()})(arguments[arguments.length - 1]);`);
}

// Keys as the keyboard gives them, through the X server into the focused
// window, at the page's focused element and its caret.
async function typeKeys(text: string): Promise<void> {
  const window = (await xdotool('search', '--onlyvisible', '--name', 'Veldrane')).split('\n')[0];
  await xdotool('windowfocus', '--sync', window);
  await xdotool('type', '--delay', '40', text);
}

async function pressKey(combo: string): Promise<void> {
  await xdotool('key', combo);
}

async function lens(name: 'Visual' | 'Raw'): Promise<void> {
  const seg = await app.session.execute<string>(
    `return [...document.querySelectorAll('.topbar .lens .seg')].findIndex((b) => b.textContent.includes(arguments[0]))`,
    [name],
  );
  await click(`.topbar .lens .seg:nth-of-type(${Number(seg) + 1})`);
  await app.session.waitFor(
    name === 'Raw'
      ? `${rawLensTextScript.replace(/^return /, 'return null !== ')}`
      : 'return document.querySelector(".stage .reader")',
  );
}

async function openRow(row: string): Promise<void> {
  await click(`.rail .file[data-tip="${row}"]`);
  await app.session.waitFor(
    `return document.querySelector('.rail .file.on')?.getAttribute('data-tip') === ${JSON.stringify(row)} && document.querySelector('.stage .reader')`,
    20_000,
  );
  await waitSettled();
}

async function stageFaults(): Promise<string[]> {
  const faults: string[] = [];
  const escapes = await run<unknown[]>(escapingBoxes);
  if (escapes.length) faults.push(`boxes leave the stage: ${JSON.stringify(escapes)}`);
  const covered = await run<string[]>(coveredControls);
  if (covered.length) faults.push(`controls covered: ${covered.join(', ')}`);
  return faults;
}

async function tryDocument(doc: (typeof docs)[number], index: number): Promise<string[]> {
  const text = fileText(doc);
  const faults: string[] = [];
  await openRow(doc.row);
  faults.push(...(await stageFaults()));
  await lens('Raw');
  const raw = await app.session.execute<string>(rawLensTextScript);
  if (raw !== text) faults.push(`Raw differs from the file: ${firstDifference(text, raw)}`);
  const stray = await run<string[]>(strayInRaw);
  if (stray.length) strayInRawLens[doc.name] = stray;
  await lens('Visual');
  await waitSettled();
  if (await app.session.execute('return !!document.querySelector(".rail .file.on.dirty")'))
    faults.push('a visit in both lenses marked it changed');

  const before = await run<string | null>(caretInParagraph, index);
  if (before !== null) {
    await typeKeys(' ' + typedWord);
    await app.session.waitFor('return !!document.querySelector(".rail .file.on.dirty")', 10_000);
    await pressKey('ctrl+s');
    await app.session.waitFor('return !document.querySelector(".rail .file.on.dirty")', 20_000);
    const saved = (await readFile(doc.copy)).toString('utf8');
    const check = checkParagraphEdit(text, saved, typedWord);
    if (!check.ok)
      faults.push(
        `typing after "${before}": ${check.why}; was ${JSON.stringify(check.was.slice(0, 300))}, ` +
          `now ${JSON.stringify(check.now.slice(0, 300))}`,
      );
    if (text.includes('\r\n') && !/[^\r]\n/.test(text) && /[^\r]\n/.test(saved))
      faults.push('a save mixed line breaks into a CRLF file');
  } else if ((await readFile(doc.copy)).compare(doc.bytes) !== 0) {
    faults.push('the file changed on disk without an edit');
  }
  return faults;
}

function firstDifference(want: string, got: string): string {
  let at = 0;
  while (at < want.length && want[at] === got[at]) at++;
  return `at ${at} of ${want.length}/${got.length}: want ${JSON.stringify(want.slice(at, at + 60))}, got ${JSON.stringify(got.slice(at, at + 60))}`;
}

describe('real documents in the desktop app', () => {
  it(
    'open, show exactly, survive a visit and a typed word, and stay on the stage',
    { timeout: 0 },
    async () => {
      expect(docs.length).toBeGreaterThanOrEqual(Math.min(sampleSize, 30));
      const failures: Record<string, string[]> = {};
      for (const [i, doc] of docs.entries()) {
        try {
          const faults = await tryDocument(doc, i);
          if (faults.length) failures[doc.name] = faults;
        } catch (error) {
          failures[doc.name] = [`could not be used: ${String(error).split('\n').slice(0, 3).join(' ')}`];
        }
      }
      expect(failures).toEqual({});
    },
  );

  it('the Raw lens of each of those files shows the text alone, at the top', () => {
    expect(strayInRawLens).toEqual({});
  });

  it('hostile documents cover nothing, and the panel still takes clicks', { timeout: 120_000 }, async () => {
    const failures: Record<string, string[]> = {};
    for (const name of Object.keys(hostile)) {
      await openRow(`hostile/${name}`);
      // Their boxes are far outside the stage on purpose; what counts is that
      // the stage clips them, so every control is still the one hit.
      const faults: string[] = [];
      const covered = await run<string[]>(coveredControls);
      if (covered.length) faults.push(`controls covered: ${covered.join(', ')}`);
      // A real click on the panel's About button reaches it and opens About.
      try {
        await click('.rail .rail-foot');
        await app.session.waitFor('return document.querySelector(".about-card")', 5000);
        await click('.about-card .about-x');
        await app.session.waitFor('return !document.querySelector(".about-card")', 5000);
      } catch (error) {
        faults.push(`the About button did not answer: ${String(error).split('\n')[0]}`);
      }
      if (faults.length) failures[name] = faults;
    }
    expect(failures).toEqual({});
  });
});
