// Another program changing the files the desktop app has open, with no
// Refresh: real files changed by this process while the real host watches
// them. A clean document reloads in place, an edited one gets the bar and
// keeps its edits (and its next save asks), a new file shows in the side
// panel, a deleted one leaves it, and a loose file replaced by a rename (as
// many editors save) reloads too.
import { mkdir, mkdtemp, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, removeAppFolder, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let home: string;
let app: DesktopApp;

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-watch-'));
  home = await mkdtemp(join(tmpdir(), 'veldrane-watch-home-'));
  await mkdir(join(disk, 'notes'), { recursive: true });
  await writeFile(join(disk, 'notes/a.md'), '# A\n\nFirst version.\n');
  await writeFile(join(disk, 'notes/b.md'), '# B\n');
  await writeFile(join(disk, 'loose.md'), '# Loose\n\nOld loose text.\n');
  app = await launchDesktop({ args: [join(disk, 'notes'), join(disk, 'loose.md')], home });
  await app.session.waitFor(
    `return document.querySelector('${LIVE_FRAME}') && document.querySelectorAll('.file').length === 3`,
    30_000,
  );
});

afterAll(async () => {
  await app?.close();
  await removeAppFolder(home);
  await rm(disk, { recursive: true, force: true });
});

const rows = () =>
  app.session.execute<string[]>(
    `return [...document.querySelectorAll('.file')].map((f) => f.getAttribute('data-tip')).sort()`,
  );

const readerHas = (text: string) =>
  `return document.querySelector('.content.reader')?.textContent?.includes(${JSON.stringify(text)}) || null`;

async function openRow(tip: string, text: string): Promise<void> {
  await app.session.click(await app.session.findElement(`.file[data-tip="${tip}"]`));
  await app.session.waitFor(readerHas(text), 10_000);
}

async function keys(...combos: string[]): Promise<void> {
  for (const combo of combos) await xdotool('key', '--delay', '60', combo);
}

describe('outside changes in the desktop app', () => {
  it('reloads a clean document in place and shows a new file and a deleted one in the side panel', async () => {
    await openRow('a.md', 'First version.');
    await writeFile(join(disk, 'notes/a.md'), '# A\n\nSecond version, from another program.\n');
    await app.session.waitFor(readerHas('Second version, from another program.'), 10_000);
    expect(await app.session.execute('return !!document.querySelector(".outside-bar")')).toBe(false);
    expect(await app.session.execute('return !!document.querySelector(".file.on.dirty")')).toBe(false);

    // A folder and a file in it made at once, then a file of the folder deleted.
    await mkdir(join(disk, 'notes/new/deep'), { recursive: true });
    await writeFile(join(disk, 'notes/new/deep/c.md'), '# C\n');
    await writeFile(join(disk, 'notes/.hidden.md'), 'never listed\n');
    await app.session.waitFor(`return !!document.querySelector('.file[data-tip="new/deep/c.md"]')`, 10_000);
    await rm(join(disk, 'notes/b.md'));
    await app.session.waitFor(`return !document.querySelector('.file[data-tip="b.md"]')`, 10_000);
    expect(await rows()).toEqual(['a.md', 'loose.md', 'new/deep/c.md']);
  });

  it('keeps edits over a change on disk, with the bar: Compare shows both, Keep mine leaves the save to ask', async () => {
    const { session } = app;
    await openRow('a.md', 'Second version');
    const window = (await xdotool('search', '--onlyvisible', '--name', 'Veldrane')).split('\n')[0];
    await xdotool('windowfocus', '--sync', window);
    await session.click(await session.findElement('.content.reader p'));
    await keys('End');
    await xdotool('type', '--delay', '40', ' Mine.');
    await session.waitFor(`return !!document.querySelector('.file.on.dirty')`, 10_000);

    await writeFile(join(disk, 'notes/a.md'), '# A\n\nThird version, from another program.\n');
    const bar = await session.waitFor<string>(
      `return document.querySelector('.outside-bar')?.textContent ?? null`,
      10_000,
    );
    expect(bar).toContain('a.md was changed on disk by another program');
    expect(await session.execute(readerHas('program. Mine.'))).toBe(true);

    await session.click(await session.findElement('.outside-bar button[aria-pressed]'));
    const compared = await session.waitFor<[string, string]>(
      `const rows = [...document.querySelectorAll('.outside-compare .cmp-row.changed')];
       return rows.length ? [rows[0].children[0].textContent, rows[0].children[1].textContent] : null;`,
    );
    expect(compared).toEqual([
      'Second version, from another program. Mine.',
      'Third version, from another program.',
    ]);
    // The bar in both page themes, for looking at.
    for (const name of ['a', 'b']) {
      await writeFile(
        join(process.cwd(), `test-results/files-watch-desktop-${name}.png`),
        await session.screenshot(),
      );
      await session.click(await session.findElement('.theme-toggle'));
      await new Promise((resolve) => setTimeout(resolve, 400));
    }

    await session.click(await session.findElement('.outside-bar button:nth-child(2)'));
    await session.waitFor(`return !document.querySelector('.outside-bar')`);
    await keys('ctrl+s');
    const title = await session.waitFor<string>(
      `return document.querySelector('.confirm-card .confirm-title')?.textContent ?? null`,
    );
    expect(title).toBe('File changed on disk');
    await session.click(await session.findElement('.confirm-card .confirm-btn.ghost'));
    expect(await readFile(join(disk, 'notes/a.md'), 'utf8')).toBe(
      '# A\n\nThird version, from another program.\n',
    );

    // Reload drops the edits once confirmed.
    await writeFile(join(disk, 'notes/a.md'), '# A\n\nFourth version.\n');
    await session.waitFor(`return !!document.querySelector('.outside-bar')`, 10_000);
    await session.click(await session.findElement('.outside-bar .outside-btn.primary'));
    await session.click(await session.findElement('.confirm-card .confirm-btn.danger'));
    await session.waitFor(readerHas('Fourth version.'), 10_000);
    expect(await session.execute('return !!document.querySelector(".file.on.dirty, .outside-bar")')).toBe(
      false,
    );

    // The file being read is deleted: the document stays, marked, and Save
    // writes it again.
    await rm(join(disk, 'notes/a.md'));
    await session.waitFor(`return !!document.querySelector('.outside-bar[data-kind="deleted"]')`, 10_000);
    expect(await session.execute(`return !!document.querySelector('.file.on.gone[data-tip="a.md"]')`)).toBe(
      true,
    );
    await session.click(await session.findElement('.outside-bar .outside-btn.primary'));
    await session.waitFor(`return !document.querySelector('.outside-bar, .file.gone')`, 10_000);
    expect(await readFile(join(disk, 'notes/a.md'), 'utf8')).toBe('# A\n\nFourth version.\n');
  });

  it('saves a file deleted outside with its folder again where it was', async () => {
    await mkdir(join(disk, 'notes/deep'), { recursive: true });
    await writeFile(join(disk, 'notes/deep/c.md'), '# C\n\nIn a folder of its own.\n');
    await app.session.waitFor(`return !!document.querySelector('.file[data-tip="deep/c.md"]')`, 10_000);
    await openRow('deep/c.md', 'In a folder of its own.');
    await rm(join(disk, 'notes/deep'), { recursive: true, force: true });
    await app.session.waitFor(`return !!document.querySelector('.outside-bar[data-kind="deleted"]')`, 10_000);
    await app.session.click(await app.session.findElement('.outside-bar .outside-btn.primary'));
    await app.session.waitFor(`return !document.querySelector('.outside-bar, .file.gone')`, 10_000);
    expect(await readFile(join(disk, 'notes/deep/c.md'), 'utf8')).toBe('# C\n\nIn a folder of its own.\n');
  });

  it('reloads a loose file that another program replaced by a rename', async () => {
    await openRow('loose.md', 'Old loose text.');
    await writeFile(join(disk, '.loose.md.tmp'), '# Loose\n\nNew loose text.\n');
    await rename(join(disk, '.loose.md.tmp'), join(disk, 'loose.md'));
    await app.session.waitFor(readerHas('New loose text.'), 10_000);
    expect(await app.session.execute('return !!document.querySelector(".outside-bar")')).toBe(false);
  });
});
