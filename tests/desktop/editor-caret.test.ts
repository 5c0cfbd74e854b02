// A click in the margin beside a table in the desktop host's WebKit, given
// through the X server as a hand gives it: the engine put the caret between
// the blocks there (drawn as a bar the table's height down the column's
// edge) and a typed letter became a loose line. The caret goes into the cell
// of the row beside the click, and the letter into that row.
import { copyFile, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchDesktop, pageOrigin, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;
let file: string;

// A README nobody here wrote, with a long table of options.
const readme = join(import.meta.dirname, '../../node_modules/turndown/README.md');

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-caret-'));
  file = join(disk, 'turndown.md');
  await copyFile(readme, file);
  app = await launchDesktop({ dialogs: [file] });
  await app.session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
  await app.session.click(await app.session.findElement('.welcome .open-btn.primary'));
  await app.session.waitFor('return document.querySelector(".content.reader table td")', 20_000);
}, 120_000);

afterAll(async () => {
  await app?.close();
  if (disk) await rm(disk, { recursive: true, force: true });
});

it('puts the caret beside a table row into that row, and a typed letter there', async () => {
  const { session } = app;
  const origin = await pageOrigin(session);
  // The third row of the first table with body rows, in the middle of the view.
  const point = await session.execute<{ x: number; y: number; row: string }>(`
    const table = [...document.querySelectorAll('.content.reader table')].find((t) => t.rows.length > 3);
    const row = table.rows[2];
    row.scrollIntoView({ block: 'center' });
    const surface = document.querySelector('.content.reader').getBoundingClientRect();
    const rect = row.getBoundingClientRect();
    return { x: surface.left + 8, y: rect.top + rect.height / 2, row: row.cells[0].textContent };`);
  await xdotool(
    'mousemove',
    String(Math.round(origin.x + point.x)),
    String(Math.round(origin.y + point.y)),
    'click',
    '1',
  );
  const caret = await session.waitFor<{ node: string; cell: string | null }>(`
    const s = getSelection();
    if (!s.rangeCount || !document.querySelector('.content.reader').contains(s.anchorNode)) return null;
    const at = s.anchorNode.nodeType === 1 ? s.anchorNode : s.anchorNode.parentElement;
    return { node: s.anchorNode.nodeName, cell: at.closest('td, th')?.textContent ?? null };`);
  expect(caret).toEqual({ node: '#text', cell: point.row });

  const before = await readFile(file, 'utf8');
  await xdotool('type', '--delay', '40', 'Q');
  await session.waitFor(`return document.querySelector('.content.reader').textContent.includes('Q')`);
  await xdotool('key', 'ctrl+s');
  await expect.poll(() => readFile(file, 'utf8'), { timeout: 10_000 }).not.toBe(before);
  const lines = (await readFile(file, 'utf8')).split('\n');
  const old = before.split('\n');
  expect(lines.length).toBe(old.length);
  const changed = lines.filter((line, i) => line !== old[i]);
  expect(changed).toHaveLength(1);
  expect(changed[0]).toContain('Q');
  expect(changed[0]).toContain(point.row.trim());
}, 90_000);
