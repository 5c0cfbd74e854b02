// Exports and refreshes in the desktop app, against real files: the web
// view has no downloads, so an export asks for its place in the native save
// dialog (answered by the automation build's script here) and writes through
// the host; a refresh shows what another program wrote, and a save over a
// change made outside never goes through without a question.
import { copyFile, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp | null = null;

beforeEach(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-export-'));
  await writeFile(join(disk, 'notes.md'), '# Notes\n\nFirst paragraph.\n');
});

afterEach(async () => {
  await app?.close();
  app = null;
  await rm(disk, { recursive: true, force: true });
});

async function start(dialogs: string[] = []): Promise<DesktopApp> {
  app = await launchDesktop({ args: [disk], dialogs });
  await app.session.waitFor(`return !!document.querySelector('${LIVE_FRAME}')`, 20_000);
  await app.session.waitFor(
    `return document.querySelector('.file.on')?.getAttribute('data-tip') === 'notes.md' && document.querySelector('.content.reader')?.textContent.includes('First paragraph')`,
    20_000,
  );
  return app;
}

// Picks an item of the Actions menu as a user does, and returns the notice
// that follows it.
async function action(a: DesktopApp, label: string): Promise<string> {
  await a.session.execute(`
    const hint = document.querySelector('.hint');
    window.__notices = [];
    window.__noticeWatch?.disconnect();
    window.__noticeWatch = new MutationObserver(() => window.__notices.push(hint.textContent));
    window.__noticeWatch.observe(hint, { childList: true, characterData: true, subtree: true, attributes: true });
  `);
  await a.session.click(await a.session.findElement('.actions-btn'));
  await a.session.execute(
    `[...document.querySelectorAll('.menu .menu-item')].find((b) => b.textContent.startsWith(arguments[0])).click()`,
    [label],
  );
  return a.session.waitFor<string>(
    `const n = window.__notices.filter(Boolean); return n.length ? n[n.length - 1] : null`,
    15_000,
  );
}

const exists = (path: string) =>
  stat(path).then(
    () => true,
    () => false,
  );

describe('exports from the desktop app', () => {
  it('Export to HTML writes where the user says and tells where; a cancelled place writes nothing', async () => {
    const target = join(disk, 'notes.html');
    const a = await start(['cancel', target]);
    expect(await action(a, 'Export to HTML')).toBe('Nothing written');
    expect(await exists(target)).toBe(false);
    expect(await action(a, 'Export to HTML')).toBe(`Exported HTML to ${target}`);
    const html = await readFile(target, 'utf8');
    expect(html).toMatch(/^<!doctype html>/);
    expect(html).toContain('<h1>Notes</h1>');
  });

  it('a picture beside the document shows from its folder, and the exported page keeps its address', async () => {
    // A real PNG that Debian ships, in a folder beside the document.
    await mkdir(join(disk, 'img'));
    await copyFile('/usr/share/doc/python3-pip/html/topics/deps.png', join(disk, 'img', 'pic.png'));
    await writeFile(join(disk, 'notes.md'), '# Notes\n\nFirst paragraph.\n\n![pic](img/pic.png)\n');
    const target = join(disk, 'notes.html');
    const a = await start([target]);
    const shown = await a.session.waitFor<string>(
      `const img = document.querySelector('.reader img[alt="pic"]');
       const content = img && getComputedStyle(img).content;
       return content && content.startsWith('url("blob:') ? [img.getAttribute('src'), img.getAttribute('data-vlx-src')].join('|') : null`,
      15_000,
    );
    // No src: the page never asks the app's own scheme for the file.
    expect(shown).toBe('|img/pic.png');
    expect(await action(a, 'Export to HTML')).toBe(`Exported HTML to ${target}`);
    const html = await readFile(target, 'utf8');
    expect(html).toMatch(/<img [^>]*\bsrc="img\/pic\.png"/);
    expect(html).not.toContain('data-vlx-src');
  });

  it('Save as .md writes a copy and leaves the document on its own file', async () => {
    const target = join(disk, 'copy.md');
    const a = await start([target]);
    expect(await action(a, 'Save as .md')).toBe(`Saved a copy to ${target}`);
    expect(await readFile(target, 'utf8')).toBe('# Notes\n\nFirst paragraph.\n');
  });

  it('a failed write says so instead of reporting success', async () => {
    // A place the user could pick but that cannot be written: a folder's name.
    const a = await start([disk]);
    expect(await action(a, 'Export to HTML')).toBe('Could not export HTML');
  });
});

describe('refresh after another program changed the file', () => {
  const refresh = async (a: DesktopApp) =>
    a.session.click(await a.session.findElement(`[aria-label^="Refresh"]`));

  it('shows the new text of a clean document; keeps a dirty one and asks before saving over the change', async () => {
    const a = await start();
    await writeFile(join(disk, 'notes.md'), '# Notes\n\nWritten by another program.\n');
    await refresh(a);
    await a.session.waitFor(
      `return document.querySelector('.content.reader')?.textContent.includes('Written by another program')`,
    );

    // Edited here, then changed outside again: the edit stays on screen and
    // the save asks.
    await a.session.execute(`
      const p = document.querySelector('.content.reader p');
      p.textContent = 'Mine.';
      p.dispatchEvent(new InputEvent('input', { bubbles: true }));
    `);
    await a.session.execute(`document.querySelector('.content.reader').blur()`);
    await a.session.waitFor(`return !!document.querySelector('.file.on.dirty')`);
    await writeFile(join(disk, 'notes.md'), '# Notes\n\nChanged outside again.\n');
    await refresh(a);
    await new Promise((r) => setTimeout(r, 500));
    expect(await a.session.execute(`return document.querySelector('.content.reader').textContent`)).toContain(
      'Mine.',
    );
    await a.session.execute(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }))`,
    );
    expect(
      await a.session.waitFor(
        `return document.querySelector('.confirm-card .confirm-title')?.textContent || null`,
      ),
    ).toBe('File changed on disk');
    await a.session.execute(
      `[...document.querySelectorAll('.confirm-card button')].find((b) => b.textContent === 'Cancel').click()`,
    );
    expect(await readFile(join(disk, 'notes.md'), 'utf8')).toBe('# Notes\n\nChanged outside again.\n');
  });
});
