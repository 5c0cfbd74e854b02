// Search across folders in the desktop host's WebKit: a folder opened from
// the start screen, Ctrl+Shift+F pressed through the X server, results
// streamed from the search worker (which this engine runs from the app's own
// URL scheme), and a click that opens the document at the match.
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;
let folder: string;

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-search-'));
  folder = join(disk, 'notes');
  await mkdir(join(folder, 'sub'), { recursive: true });
  await writeFile(join(folder, 'a.md'), '# Alpha\n\nalpha cat\n\nthe cat again, cat\n');
  await writeFile(join(folder, 'sub/b.md'), 'Cat and dog\n');
  // Enough files that the search takes more than one batch.
  for (let i = 0; i < 300; i++)
    await writeFile(join(folder, `n${i}.md`), `note ${i}\n\n${i % 3 ? 'dog' : 'cat'} ${i}\n`);
  app = await launchDesktop({ dialogs: [folder] });
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

describe('search across folders in the desktop host', () => {
  it('finds in every file of the open folder and opens the document at a match', async () => {
    const { session } = app;
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome")`, 60_000);
    await session.click(await session.findElement('.welcome .open-btn.ghost'));
    await session.waitFor('return document.querySelectorAll(".rail .file").length > 0', 30_000);
    const window = (await xdotool('search', '--onlyvisible', '--name', 'Veldrane')).split('\n')[0];
    await xdotool('windowfocus', '--sync', window);
    await xdotool('key', 'ctrl+shift+f');
    await session.waitFor('return document.activeElement?.matches(".search-panel input")', 10_000);
    await xdotool('type', '--delay', '40', 'cat');
    await session.waitFor('return document.querySelector(".search-panel")?.dataset.state === "done"', 30_000);
    const summary = await session.execute<string>(
      'return document.querySelector(".search-status > span").textContent',
    );
    // a.md 3, b.md 1, every third note 1.
    expect(summary).toBe('104 matches in 102 files');
    // The search ran in the worker, not in the page's slices.
    expect(await session.execute('return document.querySelector(".search-panel").dataset.runsIn')).toBe(
      'worker',
    );
    await session.execute(
      `[...document.querySelectorAll('.search-file')]
         .find((s) => s.querySelector('.search-name').textContent === 'a.md')
         .querySelector('.search-line').click();`,
    );
    await session.waitFor('return document.querySelector(".find-count")?.textContent === "1/3"', 20_000);
    expect(await session.execute('return document.getSelection().toString()')).toBe('cat');
    await writeFile(join(process.cwd(), 'test-results/frame-search-desktop.png'), await session.screenshot());
  });
});
