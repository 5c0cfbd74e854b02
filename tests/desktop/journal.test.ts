// Unsaved work survives the app being killed: typed with real keys into the
// real window, the process killed with SIGKILL, the app started again on the
// same home. What was typed comes back, byte for byte, and leaves the
// journal only when the user saves it or lets it go.
import { mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { findWindow, launchDesktop, removeAppFolder, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let home: string;
let app: DesktopApp | null = null;

// Line ends and letters a careless round trip would change.
const original = '# Notes\r\n\r\nÉté — “quoted” text.\r\n';

beforeEach(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-journal-'));
  home = await mkdtemp(join(tmpdir(), 'veldrane-journal-home-'));
  await writeFile(join(disk, 'notes.md'), original);
});

afterEach(async () => {
  await app?.close();
  app = null;
  await rm(disk, { recursive: true, force: true });
  await removeAppFolder(home);
});

const journalDir = () => join(home, '.local/state/veldrane/journal');

async function journalTexts(): Promise<string[]> {
  const names = await readdir(journalDir()).catch(() => [] as string[]);
  const texts: string[] = [];
  for (const name of names.filter((n) => n.endsWith('.json'))) {
    // An entry removed while the folder is read is gone, not an error.
    const raw = await readFile(join(journalDir(), name), 'utf8').catch(() => null);
    if (raw !== null) texts.push((JSON.parse(raw) as { text: string }).text);
  }
  return texts;
}

async function until<T>(
  probe: () => Promise<T | null | undefined | false>,
  what: string,
  ms = 10_000,
): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function start(args: string[] = [disk]): Promise<DesktopApp> {
  app = await launchDesktop({ args, home });
  await app.session.waitFor(
    `return !!document.querySelector('${LIVE_FRAME}') && !!document.querySelector('.file')`,
    20_000,
  );
  return app;
}

// The processes of this test's home whose name (as /proc/PID/comm gives
// it, at most 15 characters) is `name`.
async function processesOfHome(name: string): Promise<number[]> {
  const found: number[] = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if ((await readFile(`/proc/${entry}/comm`, 'utf8')).trim() !== name) continue;
      const environ = (await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0');
      if (environ.includes(`HOME=${home}`)) found.push(Number(entry));
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

// The app's own process (WebDriver's child); a second window of the same
// home must have gone first.
async function appPid(): Promise<number> {
  const [pid] = await until(async () => {
    const found = await processesOfHome('veldrane-automa');
    return found.length === 1 ? found : null;
  }, 'one app process of this home');
  return pid;
}

async function killApp(): Promise<void> {
  const pid = await appPid();
  process.kill(pid, 'SIGKILL');
  await until(async () => !(await stat(`/proc/${pid}`).catch(() => null)), 'the killed app to go');
  await app?.close();
  app = null;
}

// The app's web process (the page, its scripts and its state), started in
// its own sandbox, so found by name and by the home it inherited.
async function webProcessPid(): Promise<number> {
  const [pid] = await processesOfHome('WebKitWebProces');
  if (pid === undefined) throw new Error('the web process was not found');
  return pid;
}

// Real key presses at the end of the Raw source.
async function typeAtEndOfRaw(a: DesktopApp, text: string): Promise<void> {
  await a.session.click(await a.session.findElement('.lens .seg:nth-of-type(2)'));
  await a.session.waitFor(`return !!document.querySelector('#editor')`);
  await a.session.execute(`document.querySelector('#editor').focus()`);
  await xdotool('windowfocus', '--sync', await findWindow('Veldrane'));
  await xdotool('key', 'ctrl+End');
  await xdotool('type', '--delay', '15', '--', text);
  await a.session.waitFor(`return document.querySelector('#editor').value.endsWith(${JSON.stringify(text)})`);
}

const rawText = `return document.querySelector('#editor')?.value ?? null`;
const notice = (words: string) =>
  `const t = document.querySelector('.hint')?.textContent ?? ''; return t.includes(${JSON.stringify(words)}) ? t : null;`;

describe('recovery journal', () => {
  it('brings typed text back after a kill, byte for byte, and lets it go once saved', async () => {
    const a = await start();
    await typeAtEndOfRaw(a, 'Typed before the crash.');
    const expected = original + 'Typed before the crash.';
    // Within about a second of the last key, the text is on disk.
    await until(async () => (await journalTexts()).includes(expected), 'the journal entry', 5_000);
    await killApp();

    const b = await start();
    expect(await b.session.waitFor<string>(notice('Recovered'))).toContain('Recovered 1 unsaved document');
    await b.session.waitFor(`return !!document.querySelector('.file.on.dirty.recovered')`);
    await b.session.click(await b.session.findElement('.lens .seg:nth-of-type(2)'));
    expect(await b.session.waitFor<string>(rawText)).toBe(expected);

    await b.session.execute(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }))`,
    );
    await b.session.waitFor(`return !document.querySelector('.file.dirty')`);
    expect(await readFile(join(disk, 'notes.md'), 'utf8')).toBe(expected);
    await until(async () => (await journalTexts()).length === 0, 'the saved entry to go');
    await b.close();
    app = null;

    const c = await start();
    await new Promise((r) => setTimeout(r, 1500));
    expect(await c.session.execute(`return document.querySelectorAll('.file.dirty').length`)).toBe(0);
    expect(
      await c.session.execute(`return document.querySelector('.hint')?.textContent ?? ''`),
    ).not.toContain('Recovered');
  });

  it('brings typed text back into the same window when its web process crashes', async () => {
    const a = await start();
    await typeAtEndOfRaw(a, 'Typed before the page crashed.');
    const expected = original + 'Typed before the page crashed.';
    await until(async () => (await journalTexts()).includes(expected), 'the journal entry', 5_000);
    // What was open is remembered a moment after the start; the reloaded
    // page opens it again.
    await until(
      () => stat(join(home, '.local/state/veldrane/session.json')).catch(() => null),
      'the session',
    );
    process.kill(await webProcessPid(), 'SIGKILL');
    // WebDriver loses the page with its process, so the rest is done as a
    // user would: Ctrl+S pressed on the window until the file holds the
    // recovered text, which it can only once the page is back with it.
    const window = await findWindow('Veldrane', await appPid());
    await until(
      async () => {
        await xdotool('windowfocus', '--sync', window).catch(() => '');
        await xdotool('key', 'ctrl+s').catch(() => '');
        await new Promise((r) => setTimeout(r, 500));
        return (await readFile(join(disk, 'notes.md'), 'utf8')) === expected;
      },
      'the page to come back with the text and save it',
      30_000,
    );
    await until(async () => (await journalTexts()).length === 0, 'the saved entry to go');
    await killApp();
  });

  it("leaves a second window's hands off the first window's unsaved work", async () => {
    const a = await start();
    await typeAtEndOfRaw(a, 'Still being written.');
    await until(async () => (await journalTexts()).length === 1, 'the journal entry', 5_000);
    const second = await launchDesktop({ args: [disk], home });
    try {
      await second.session.waitFor(`return !!document.querySelector('.file')`, 20_000);
      await new Promise((r) => setTimeout(r, 1500));
      expect(
        await second.session.execute(
          `return document.querySelectorAll('.file.dirty, .file.recovered').length`,
        ),
      ).toBe(0);
      expect(
        await second.session.execute(`return document.querySelector('.hint')?.textContent ?? ''`),
      ).not.toContain('Recovered');
    } finally {
      await second.close();
    }
    // The first window's work is still journaled, and still its own.
    expect((await journalTexts()).some((t) => t.endsWith('Still being written.'))).toBe(true);
    await killApp();
    const b = await start();
    expect(await b.session.waitFor<string>(notice('Recovered'))).toContain('Recovered 1 unsaved document');
  });

  it('flags a recovered document whose file changed since, and its save asks first', async () => {
    const a = await start();
    await typeAtEndOfRaw(a, 'Mine.');
    await until(async () => (await journalTexts()).length === 1, 'the journal entry', 5_000);
    await killApp();
    await writeFile(join(disk, 'notes.md'), '# Notes\n\nChanged by another program.\n');

    const b = await start();
    expect(await b.session.waitFor<string>(notice('Recovered'))).toContain('changed on disk since');
    await b.session.waitFor(`return !!document.querySelector('.file.on.recovered')`);
    expect(
      await b.session.execute(`return document.querySelector('.file.on').getAttribute('data-tip')`),
    ).toContain('changed on disk');
    // The bar over the document compares with what is on disk now.
    await b.session.waitFor(`return !!document.querySelector('.outside-bar')`);
    await b.session.execute(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }))`,
    );
    expect(
      await b.session.waitFor<string>(
        `return document.querySelector('.confirm-card .confirm-title')?.textContent || null`,
      ),
    ).toBe('File changed on disk');
    expect(await readFile(join(disk, 'notes.md'), 'utf8')).toContain('Changed by another program.');
  });

  it('keeps a draft that was never saved, under Recovered, and forgets what the user closed without saving', async () => {
    const a = await start();
    await a.session.execute(
      `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true }))`,
    );
    await a.session.waitFor(`return document.querySelector('.file.on')?.textContent.includes('Untitled')`);
    await typeAtEndOfRaw(a, '- a draft line');
    await until(async () => (await journalTexts()).includes('- a draft line'), 'the draft entry', 5_000);
    await killApp();

    const b = await start();
    await b.session.waitFor(notice('Recovered 1 unsaved document'));
    expect(
      await b.session.execute(`return [...document.querySelectorAll('.grp-t')].map((g) => g.textContent)`),
    ).toContain('Recovered');
    expect(
      await b.session.execute(
        `return [...document.querySelectorAll('.file.recovered .nm')].map((n) => n.textContent)`,
      ),
    ).toEqual(['Untitled.md']);

    // Closing the window without saving: the user let the draft go.
    await b.session.execute(
      `window.dispatchEvent(new Event('veldrane:close-request', { cancelable: true }))`,
    );
    await b.session.waitFor(
      `return document.querySelector('.confirm-card .confirm-title')?.textContent || null`,
    );
    await b.session
      .execute(
        `[...document.querySelectorAll('.confirm-card button')].find((x) => x.textContent === 'Close without saving').click()`,
      )
      .catch(() => undefined);
    await until(async () => (await journalTexts()).length === 0, 'the discarded entry to go');
  });
});
