// A long document in the desktop host's WebKit, where the sheets away from
// the caret are kept from being editable (an edit there otherwise costs as
// much as the editable text after the caret). Clicks and keys given through
// the X server reach every part of it as in a short one: a paragraph far
// down, the document's ends, a selection across several sheets; and the file
// saved changes only where the user typed.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { packageMarkdownFiles } from '../harness/corpus';
import { launchDesktop, pageOrigin, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;
let file: string;
let original: string;

beforeAll(async () => {
  // Real READMEs one after another, long enough to be laid out in sheets.
  const readmes = packageMarkdownFiles({ docs: false }).slice(0, 40);
  let text = '';
  for (const path of readmes) {
    if (text.length > 160_000) break;
    text += readFileSync(path, 'utf8').replace(/\r\n?/g, '\n') + '\n\n';
  }
  original = text;
  disk = await mkdtemp(join(tmpdir(), 'veldrane-long-'));
  file = join(disk, 'long.md');
  await writeFile(file, original);
  app = await launchDesktop({ dialogs: [file] });
  await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
  await app.session.click(await app.session.findElement('.welcome .open-btn.primary'));
  await app.session.waitFor(
    'return document.querySelector(".content.reader.long > .sheet p") && !document.querySelector(".content[aria-busy]")',
    120_000,
  );
}, 180_000);

afterAll(async () => {
  await app?.close();
  if (disk) await rm(disk, { recursive: true, force: true });
});

// The first plain paragraph of a sheet, scrolled to the middle of the view:
// where a click on its first line lands, and its text.
async function paragraphIn(
  sheet: number | 'last',
): Promise<{ x: number; y: number; text: string; sheets: number }> {
  const place = () =>
    app.session.execute<{ x: number; y: number; text: string; sheets: number }>(`
      const sheets = [...document.querySelectorAll('.content.reader > .sheet')];
      const sheet = ${sheet === 'last' ? 'sheets[sheets.length - 1]' : `sheets[${sheet}]`};
      const p = [...sheet.querySelectorAll(':scope > p')].find((p) => p.firstChild && p.firstChild.nodeType === 3 && p.firstChild.length > 12);
      const box = p.getBoundingClientRect();
      const stage = document.querySelector('.stage').getBoundingClientRect();
      if (box.top < stage.top + 100 || box.bottom > stage.bottom - 100) p.scrollIntoView({ block: 'center' });
      const r = document.createRange();
      r.setStart(p.firstChild, 3);
      r.setEnd(p.firstChild, 4);
      const at = r.getBoundingClientRect();
      return { x: at.left + 1, y: at.top + at.height / 2, text: p.textContent, sheets: sheets.length };`);
  // Sheets coming into view are laid out a frame later and move what is
  // below them: measured until the place holds still.
  let last = await place();
  for (let i = 0; i < 20; i++) {
    await new Promise((r) => setTimeout(r, 150));
    const now = await place();
    if (now.x === last.x && now.y === last.y) return now;
    last = now;
  }
  return last;
}

async function click(origin: { x: number; y: number }, at: { x: number; y: number }, shift = false) {
  await xdotool('mousemove', String(Math.round(origin.x + at.x)), String(Math.round(origin.y + at.y)));
  if (shift) await xdotool('keydown', 'shift');
  await xdotool('click', '1');
  if (shift) await xdotool('keyup', 'shift');
}

// The text of the paragraph holding `mark`, with the mark taken out (or
// kept in).
const blockWith = (mark: string, keep = false) =>
  app.session.execute<string | null>(
    `const [mark, keep] = arguments;
     const p = [...document.querySelectorAll('.content.reader p')].find((p) => p.textContent.includes(mark));
     return p ? (keep ? p.textContent : p.textContent.replace(mark, '')) : null;`,
    [mark, keep],
  );

const surfaceText = () =>
  app.session.execute<string>('return document.querySelector(".content.reader").textContent');

it('takes clicks, keys and selections anywhere in a long document, and saves only what was typed', async () => {
  const { session } = app;
  const origin = await pageOrigin(session);
  const far = await session.execute<number>(
    'return document.querySelectorAll(".content.reader > .sheet[contenteditable=false]").length',
  );
  expect(far).toBeGreaterThan(2);

  // A paragraph in a sheet far down: the click puts the caret there and a
  // key types there.
  const deep = await paragraphIn(6);
  await click(origin, deep);
  await xdotool('type', '--delay', '30', 'QxA');
  await expect.poll(() => blockWith('QxA'), { timeout: 30_000 }).toBe(deep.text);

  // The document's ends, by key.
  await xdotool('key', 'ctrl+End');
  await xdotool('type', '--delay', '30', 'QxB');
  await xdotool('key', 'ctrl+Home');
  await xdotool('type', '--delay', '30', 'QxC');
  await expect.poll(surfaceText, { timeout: 30_000 }).toMatch(/^\s*QxC/);
  await expect.poll(surfaceText, { timeout: 30_000 }).toMatch(/QxB\s*$/);

  // A selection from one sheet into another two sheets on, replaced by a key.
  const from = await paragraphIn(2);
  await click(origin, from);
  const middle = (await paragraphIn(3)).text;
  const to = await paragraphIn(4);
  await click(origin, to, true);
  await xdotool('type', 'QxD');
  // The paragraph the selection started in goes on with the end of the one
  // it ended in; what lay between is gone.
  await expect.poll(() => blockWith('QxD', true), { timeout: 30_000 }).toBeTruthy();
  const [head, tail] = (await blockWith('QxD', true))!.split('QxD');
  expect(from.text.startsWith(head) && head.length > 0).toBe(true);
  expect(to.text.endsWith(tail) && tail.length > 0).toBe(true);
  expect(await surfaceText()).not.toContain(middle);

  await xdotool('key', 'ctrl+s');
  await expect.poll(() => readFile(file, 'utf8'), { timeout: 10_000 }).toContain('QxD');
  const saved = await readFile(file, 'utf8');
  // Between the lines changed the file is as it was, byte for byte.
  const at = (mark: string) => saved.indexOf(mark);
  for (const mark of ['QxC', 'QxD', 'QxA', 'QxB']) expect(at(mark)).toBeGreaterThan(-1);
  expect(at('QxC')).toBeLessThan(at('QxD'));
  expect(at('QxD')).toBeLessThan(at('QxA'));
  expect(at('QxA')).toBeLessThan(at('QxB'));
  // (After the joined paragraph the document's link definitions stay where
  // they were: the selection did not show them.)
  for (const [a, b] of [
    ['QxC', 'QxD'],
    ['QxA', 'QxB'],
  ]) {
    // The whole lines between the two changed ones.
    const from = saved.indexOf('\n', at(a));
    const to = saved.lastIndexOf('\n', at(b));
    const stretch = saved.slice(from, to + 1);
    expect(original).toContain(stretch);
  }

  // Select all reaches every sheet: a key replaces the whole document.
  await click(origin, await paragraphIn(1));
  await xdotool('key', 'ctrl+a');
  await xdotool('type', 'QxE');
  await expect.poll(async () => (await surfaceText()).trim(), { timeout: 30_000 }).toBe('QxE');
}, 180_000);
