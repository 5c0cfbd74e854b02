// What the desktop app opens at start: the files and folders named on its
// command line (as a file manager's "Open With" starts it), or else what was
// open when it last closed, never a path the user did not give it.
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let home: string;

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-session-'));
  home = await mkdtemp(join(tmpdir(), 'veldrane-session-home-'));
  await mkdir(join(disk, 'book/ch'), { recursive: true });
  await writeFile(join(disk, 'book/intro.md'), '# Intro\n');
  await writeFile(join(disk, 'book/ch/one.md'), '# One\n');
  await writeFile(join(disk, 'loose.md'), '# Loose\n\nA file of its own.\n');
  await mkdir(join(disk, 'secret'), { recursive: true });
  await writeFile(join(disk, 'secret/keys.md'), '# Not given\n');
});

afterAll(async () => {
  await rm(disk, { recursive: true, force: true });
  await rm(home, { recursive: true, force: true });
});

// The notice naming `name`, once it shows.
const shownNotice = (name: string) =>
  `const t = document.querySelector('.hint')?.textContent ?? ''; return t.includes(${JSON.stringify(name)}) ? t : null;`;

async function start(args: string[]): Promise<DesktopApp> {
  const app = await launchDesktop({ args, home });
  await app.session.waitFor(
    `return !!document.querySelector('${LIVE_FRAME}') && !!document.querySelector('.hint')`,
    20_000,
  );
  return app;
}

function rows(app: DesktopApp): Promise<string[]> {
  return app.session.execute<string[]>(
    `return [...document.querySelectorAll('.file')].map((f) => f.getAttribute('data-tip')).sort()`,
  );
}

const activeTip = `return document.querySelector('.file.on')?.getAttribute('data-tip') ?? null`;
const statePath = () => join(home, '.local/state/veldrane/session.json');

describe('files and folders at start', () => {
  it('opens what the command line names, the last file shown, and names what is not there', async () => {
    const app = await start([join(disk, 'book'), join(disk, 'loose.md'), join(disk, 'gone.md')]);
    try {
      await app.session.waitFor(`return document.querySelectorAll('.file').length === 3`, 20_000);
      expect(await app.session.waitFor<string>(shownNotice('gone.md'))).toContain('no longer there');
      expect(await rows(app)).toEqual(['ch/one.md', 'intro.md', 'loose.md']);
      expect(await app.session.waitFor<string>(activeTip)).toBe('loose.md');
      // The row turns active before the lens has drawn the document.
      expect(
        await app.session.waitFor<string>(
          `const t = document.querySelector('.content.reader')?.textContent ?? ''; return t.includes('A file of its own.') ? t : null;`,
        ),
      ).toContain('A file of its own.');
      // What is open is remembered for the next start.
      const deadline = Date.now() + 10_000;
      let remembered = '';
      while (Date.now() < deadline && !remembered.includes('loose.md')) {
        remembered = await readFile(statePath(), 'utf8').catch(() => '');
        await new Promise((r) => setTimeout(r, 100));
      }
      expect(JSON.parse(remembered)).toEqual({
        folders: [join(disk, 'book')],
        files: [join(disk, 'loose.md')],
        active: join(disk, 'loose.md'),
      });
    } finally {
      await app.close();
    }
  });

  it('reopens what was open last time, and not a path the page asked to remember on its own', async () => {
    // A page that tries to plant a folder the user never gave it.
    const before = (await stat(statePath())).ino;
    let app = await start([]);
    try {
      await app.session.waitFor(`return document.querySelectorAll('.file').length === 2 + 1`, 20_000);
      // The app remembers what it opened a moment after the start; the plant
      // comes after that, or the app's own save would replace it.
      await expect.poll(async () => (await stat(statePath())).ino, { timeout: 10_000 }).not.toBe(before);
      await app.session.executeAsync(
        `window.__VELDRANE__.invoke('session|save', { folders: [arguments[0], arguments[1]], files: [], active: '' })
           .then(() => arguments[2](true), (e) => arguments[2](String(e)))`,
        [join(disk, 'book'), join(disk, 'secret')],
      );
      expect(JSON.parse(await readFile(statePath(), 'utf8')).folders).toEqual([join(disk, 'book')]);
    } finally {
      await app.close();
    }

    app = await start([]);
    try {
      await app.session.waitFor(`return document.querySelectorAll('.file').length === 2`, 20_000);
      expect(await rows(app)).toEqual(['ch/one.md', 'intro.md']);
    } finally {
      await app.close();
    }
  });

  it('skips with a notice a remembered folder that is gone', async () => {
    await rm(join(disk, 'book'), { recursive: true, force: true });
    const app = await start([]);
    try {
      expect(await app.session.waitFor<string>(shownNotice('book'), 20_000)).toContain('no longer there');
      expect(await rows(app)).toEqual([]);
    } finally {
      await app.close();
    }
  });
});
