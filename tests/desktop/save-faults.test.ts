// Saving through the desktop host when the disk says no, and when another
// program changed the file first: the original stays as it was, nothing of
// ours is left beside it, and the user is told or asked.
import { spawnSync } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let small: string;
let mounted = '';
let app: DesktopApp;

function key(k: string) {
  return app.session.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, bubbles: true }))`,
    [k],
  );
}

const watchNotices = `
  const hint = document.querySelector('.hint');
  window.__notices = [];
  new MutationObserver(() => {
    if (hint.classList.contains('show')) window.__notices.push(hint.textContent);
  }).observe(hint, { attributes: true, childList: true, characterData: true, subtree: true });
`;

// The bar shows a repeated text without a change the page can see, so each
// notice is let go before the next step that could show the same words.
async function waitNotice(text: string): Promise<void> {
  await app.session.waitFor(`return (window.__notices || []).includes(${JSON.stringify(text)})`, 30_000);
  await app.session.waitFor('return !document.querySelector(".hint.show")', 10_000);
  await app.session.execute('window.__notices = []');
}

const notices = () =>
  app.session.execute<string[]>('const n = window.__notices; window.__notices = []; return n;');

async function openRow(path: string) {
  await app.session.execute(
    `[...document.querySelectorAll('.file')].find((f) => f.getAttribute('data-tip') === arguments[0]).click()`,
    [path],
  );
  await app.session.waitFor(
    `return document.querySelector('.file.on')?.getAttribute('data-tip') === ${JSON.stringify(path)}`,
  );
}

async function typeRaw(text: string) {
  await app.session.execute(`
    const raw = [...document.querySelectorAll('.lens .seg')].find((b) => /raw/i.test(b.textContent));
    if (!raw.classList.contains('on')) raw.click();
  `);
  await app.session.waitFor('return document.querySelector("#editor")');
  await app.session.execute(
    `const area = document.querySelector('#editor');
     area.value = arguments[0];
     area.dispatchEvent(new InputEvent('input', { bubbles: true }));`,
    [text],
  );
  await app.session.waitFor('return document.querySelector(".file.on.dirty")');
}

const ours = async (folder: string) =>
  (await readdir(folder)).filter((n) => n.startsWith('.veldrane-write-'));

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-save-'));
  small = join(disk, 'small');
  await mkdir(small);
  // A 1 MiB file system of its own; mounting needs root.
  const mount = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', small], { encoding: 'utf8' });
  if (mount.status === 0) mounted = small;
  await writeFile(join(small, 'full.md'), 'o'.repeat(300 * 1024));
  await mkdir(join(disk, 'mine'));
  await writeFile(join(disk, 'mine/changed.md'), 'as read');
  app = await launchDesktop({
    dialogs: [[join(small, 'full.md')], [join(disk, 'mine/changed.md')]],
  });
  await app.session.waitFor(
    `return !!document.querySelector("${LIVE_FRAME}") && !!document.querySelector(".hint")`,
  );
  await app.session.execute(watchNotices);
});

afterAll(async () => {
  await app?.close();
  if (mounted) spawnSync('umount', ['-l', mounted]);
  await rm(disk, { recursive: true, force: true });
});

describe('saving when the disk refuses', () => {
  it('a full disk, then a read-only one: "Could not save file", the original intact, no temporary left', async (ctx) => {
    await key('o');
    await waitNotice('Opened 1 file');
    if (!mounted) ctx.skip('mounting a 1 MiB tmpfs was refused (needs root)');

    await typeRaw('n'.repeat(900 * 1024));
    await key('s');
    await waitNotice('Could not save file');
    expect(await readFile(join(small, 'full.md'), 'utf8')).toBe('o'.repeat(300 * 1024));
    expect(await ours(small)).toEqual([]);
    expect(await app.session.execute('return !!document.querySelector(".file.on.dirty")')).toBe(true);

    expect(spawnSync('mount', ['-o', 'remount,ro', small]).status).toBe(0);
    await typeRaw('small enough');
    await key('s');
    await waitNotice('Could not save file');
    expect(await readFile(join(small, 'full.md'), 'utf8')).toBe('o'.repeat(300 * 1024));
    expect(await ours(small)).toEqual([]);
  });
});

describe('saving over a file another program changed', () => {
  const message =
    '\u201Cchanged.md\u201D was changed by another program since it was opened or last saved. Save anyway and replace that version?';

  async function askedOnSave(): Promise<string> {
    await key('s');
    await app.session.waitFor('return document.querySelector(".confirm-card")', 20_000);
    return app.session.execute<string>(
      'return document.querySelector(".confirm-card").innerText.replace(/\\n+/g, "\\n")',
    );
  }

  it('asks first; Cancel keeps both versions, Replace writes ours', async () => {
    await key('o');
    await waitNotice('Opened 1 file');
    await openRow('changed.md');
    await typeRaw('my first words');
    await key('s');
    await waitNotice('Saved to changed.md');

    await typeRaw('my second words');
    await writeFile(join(disk, 'mine/changed.md'), 'their version, written meanwhile');
    const card = await askedOnSave();
    expect(card.split('\n')).toEqual(
      expect.arrayContaining(['File changed on disk', message, 'Replace', 'Cancel']),
    );
    await app.session.execute(`document.querySelector('.confirm-btn.ghost').click()`);
    await app.session.waitFor('return !document.querySelector(".confirm-card")');
    expect(await notices()).toEqual([]);
    expect(await readFile(join(disk, 'mine/changed.md'), 'utf8')).toBe('their version, written meanwhile');
    expect(await app.session.execute('return document.querySelector("#editor").value')).toBe(
      'my second words',
    );
    expect(await app.session.execute('return !!document.querySelector(".file.on.dirty")')).toBe(true);

    await askedOnSave();
    await app.session.execute(`document.querySelector('.confirm-btn.danger').click()`);
    await waitNotice('Saved to changed.md');
    expect(await readFile(join(disk, 'mine/changed.md'), 'utf8')).toBe('my second words');
    expect(await ours(join(disk, 'mine'))).toEqual([]);
  });
});
