// Closing the window with unsaved work, as a user does it: Ctrl+Q and the
// window's close button pressed on the real window (xdotool), the question
// answered in the page. The app is started with its folder on the command
// line, as a file manager would start it.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { findWindow, launchDesktop, windowGeometry, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp | null = null;

const original = '# Notes\n\nFirst paragraph of the notes.\n';

beforeEach(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-close-'));
  await writeFile(join(disk, 'notes.md'), original);
});

afterEach(async () => {
  await app?.close();
  app = null;
  await rm(disk, { recursive: true, force: true });
});

async function start(dialogs: (string | string[])[] = []): Promise<DesktopApp> {
  app = await launchDesktop({ args: [disk], dialogs });
  await app.session.waitFor(`return !!document.querySelector('${LIVE_FRAME}')`, 20_000);
  await app.session.waitFor(
    `return document.querySelector('.file.on')?.getAttribute('data-tip') === 'notes.md' && !!document.querySelector('.content.reader p')`,
    20_000,
  );
  return app;
}

// Types at the end of the document's first paragraph with real key presses.
async function typeIntoDocument(a: DesktopApp, text: string): Promise<void> {
  await a.session.execute(`
    const p = document.querySelector('.content.reader p');
    const range = document.createRange();
    range.selectNodeContents(p);
    range.collapse(false);
    document.querySelector('.content.reader').focus();
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  `);
  const window = await findWindow('Veldrane');
  await xdotool('windowfocus', '--sync', window);
  await xdotool('type', '--delay', '20', text);
  // xdotool returns once the keys are sent, not once the page has them: a
  // close asked for at once can overtake the last of them on its way in.
  await a.session.waitFor(
    `return !!document.querySelector('.file.on.dirty') && document.querySelector('.content.reader').textContent.includes(${JSON.stringify(text)})`,
    10_000,
  );
}

async function question(a: DesktopApp): Promise<string> {
  return a.session.waitFor<string>(
    `return document.querySelector('.confirm-card .confirm-title')?.textContent || null`,
    10_000,
  );
}

async function answer(a: DesktopApp, label: string): Promise<void> {
  // An answer that closes the window may end the app before the script that
  // clicked it returns: the test then looks at whether it closed.
  await a.session
    .execute(
      `[...document.querySelectorAll('.confirm-card button')].find((b) => b.textContent === arguments[0]).click()`,
      [label],
    )
    .catch(() => undefined);
}

// The app's process is gone once its WebDriver session cannot run a script.
async function closed(a: DesktopApp, timeoutMs = 15_000): Promise<boolean> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      await a.session.execute('return 1');
    } catch {
      return true;
    }
    await new Promise((r) => setTimeout(r, 200));
  }
  return false;
}

async function pressCloseButton(): Promise<void> {
  const window = await findWindow('Veldrane');
  const g = await windowGeometry(window);
  await xdotool('mousemove', String(g.X + g.WIDTH - 28), String(g.Y + 24), 'click', '1');
}

describe('closing the window with unsaved edits', () => {
  it('asks first; Cancel keeps the window and the edit, Save all writes it and closes', async () => {
    const a = await start();
    await typeIntoDocument(a, ' Added');
    await xdotool('key', 'ctrl+q');
    expect(await question(a)).toBe('Save changes to 1 document before closing?');
    await answer(a, 'Cancel');
    await a.session.waitFor(`return !document.querySelector('.confirm-card')`);
    expect(await closed(a, 1500)).toBe(false);
    expect(await a.session.execute(`return !!document.querySelector('.file.on.dirty')`)).toBe(true);
    expect(await readFile(join(disk, 'notes.md'), 'utf8')).toBe(original);

    // The window's own close button asks the same question.
    await pressCloseButton();
    expect(await question(a)).toBe('Save changes to 1 document before closing?');
    await answer(a, 'Save all');
    expect(await closed(a)).toBe(true);
    expect(await readFile(join(disk, 'notes.md'), 'utf8')).toBe(
      '# Notes\n\nFirst paragraph of the notes. Added\n',
    );
  });

  it('Close without saving closes and leaves the file as it was', async () => {
    const a = await start();
    await typeIntoDocument(a, ' Dropped');
    await xdotool('key', 'ctrl+q');
    await question(a);
    await answer(a, 'Close without saving');
    expect(await closed(a)).toBe(true);
    expect(await readFile(join(disk, 'notes.md'), 'utf8')).toBe(original);
  });

  it('a draft asks for its place; cancelling that place keeps the window and the draft', async () => {
    const target = join(disk, 'draft.md');
    const a = await start(['cancel', target]);
    await a.session.execute(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true }))`,
    );
    await a.session.waitFor(`return document.querySelector('.file.on')?.textContent.includes('Untitled')`);
    const window = await findWindow('Veldrane');
    await a.session.execute(`document.querySelector('.content.reader').focus()`);
    await xdotool('windowfocus', '--sync', window);
    await xdotool('type', '--delay', '20', 'Draft text');
    await a.session.waitFor(
      `return document.querySelector('.content.reader')?.textContent.includes('Draft text')`,
    );

    await xdotool('key', 'ctrl+q');
    await question(a);
    await answer(a, 'Save all'); // the first place asked for is cancelled
    await a.session.waitFor(`return !document.querySelector('.confirm-card')`);
    expect(await closed(a, 1500)).toBe(false);

    await xdotool('key', 'ctrl+q');
    await question(a);
    await answer(a, 'Save all');
    expect(await closed(a)).toBe(true);
    expect(await readFile(target, 'utf8')).toContain('Draft text');
  });

  it('closes at once when nothing is unsaved', async () => {
    const a = await start();
    await pressCloseButton();
    expect(await closed(a)).toBe(true);
  });
});
