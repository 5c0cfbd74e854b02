// Starts the automation build of the desktop host through WebKitWebDriver,
// with a fresh home and runtime folder. The suite itself runs under Xvfb and
// a private D-Bus session (see scripts/run-tests.sh).
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { WebDriverSession } from './webdriver';

export const repoRoot = resolve(import.meta.dirname, '../..');
export const automationBinary =
  process.env.VELDRANE_AUTOMATION_BIN ?? join(repoRoot, 'build/veldrane-automation');

export interface DesktopApp {
  session: WebDriverSession;
  home: string;
  // The app's XDG_RUNTIME_DIR, where its private channel folder lives.
  runtime: string;
  log: string[];
  close(): Promise<void>;
}

// Removes a home or runtime folder an app used. Its web and network
// processes outlive it by a moment and may still be writing there when it has
// exited (ENOTEMPTY while the folder is being emptied); removal is retried
// until they are gone.
export function removeAppFolder(path: string): Promise<void> {
  return rm(path, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const address = srv.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      srv.close(() => ok(port));
    });
    srv.on('error', fail);
  });
}

async function waitForDriver(base: string, driver: ChildProcess): Promise<void> {
  const start = Date.now();
  while (Date.now() - start < 15_000) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    try {
      const r = await fetch(base + '/status');
      if (r.ok) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

export interface LaunchOptions {
  args?: string[];
  home?: string;
  // XDG_RUNTIME_DIR; when given it is the caller's to remove.
  runtime?: string;
  // Answers for the host's open and save dialogs, in the order the dialogs
  // will be shown: "cancel", an absolute path, or a list of paths (several
  // files picked at once). When they run out, dialogs count as cancelled.
  dialogs?: (string | string[])[];
}

export function dialogArgs(dialogs: (string | string[])[] = []): string[] {
  return dialogs.map((a) => `--dialog=${Array.isArray(a) ? JSON.stringify(a) : a}`);
}

export async function launchDesktop(options: LaunchOptions = {}): Promise<DesktopApp> {
  const home = options.home ?? (await mkdtemp(join(tmpdir(), 'veldrane-home-')));
  const runtime = options.runtime ?? (await mkdtemp(join(tmpdir(), 'veldrane-run-')));
  await mkdir(home, { recursive: true });
  const port = await freePort();
  const log: string[] = [];
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    // The app keeps what it had open under the user's state folder: each
    // home its own.
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_STATE_HOME: join(home, '.local/state') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout?.on('data', (d) => log.push(String(d)));
  driver.stderr?.on('data', (d) => log.push(String(d)));
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitForDriver(base, driver);
    const session = await WebDriverSession.create(base, {
      'webkitgtk:browserOptions': {
        binary: automationBinary,
        args: ['--automation', ...dialogArgs(options.dialogs), ...(options.args ?? [])],
      },
    });
    await session.setTimeouts({ script: 20_000, pageLoad: 20_000 });
    return {
      session,
      home,
      runtime,
      log,
      close: async () => {
        await session.delete().catch(() => undefined);
        driver.kill('SIGTERM');
        await new Promise((r) => setTimeout(r, 100));
        if (driver.exitCode === null) driver.kill('SIGKILL');
        if (!options.home) await removeAppFolder(home);
        if (!options.runtime) await removeAppFolder(runtime);
      },
    };
  } catch (error) {
    driver.kill('SIGKILL');
    throw new Error(`${String(error)}\n${log.join('')}`, { cause: error });
  }
}

// The native window, driven without WebDriver on the suite's X display.
export async function xdotool(...args: string[]): Promise<string> {
  return (await promisify(execFile)('xdotool', args, { timeout: 30_000 })).stdout.trim();
}

// Which window: its exact name and, when the caller started the process
// itself, that process (GTK puts the pid on every top-level window). Without
// the pid a window of a program killed a moment ago, which the X server has
// not yet taken down, answers to the same name.
export interface WindowQuery {
  name: string;
  pid?: number;
}

const isBadWindow = (error: unknown) => /BadWindow/.test(String(error));

// Finds the window and runs `use` on it, the two as one step. A window can go
// away between the search and whatever reads it: GTK makes and drops windows
// while starting, and a killed program's window lingers until the X server
// has noticed. xdotool and xprop then fail with BadWindow, during the search
// (a window closing under it) or after it (the id found is gone); either way
// the whole step is made again with a fresh search.
export async function withWindow<T>(
  query: WindowQuery | string,
  use: (id: string) => Promise<T>,
): Promise<T> {
  const { name, pid } = typeof query === 'string' ? { name: query, pid: undefined } : query;
  const search = ['search', '--sync', '--onlyvisible', '--all', '--name'];
  if (pid !== undefined) search.push('--pid', String(pid));
  search.push(`^${name}$`);
  for (let attempt = 1; ; attempt++) {
    try {
      return await use((await xdotool(...search)).split('\n')[0]);
    } catch (error) {
      if (attempt >= 10 || !isBadWindow(error)) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

// Waits for a visible window named exactly `name` (of process `pid`) and gives
// its id. An id is only good while the window lives: to read the window, use
// withWindow or measureWindow, which search again when it was replaced.
export async function findWindow(name: string, pid?: number): Promise<string> {
  return withWindow({ name, pid }, async (id) => id);
}

export interface WindowGeometry {
  X: number;
  Y: number;
  WIDTH: number;
  HEIGHT: number;
}

export async function windowGeometry(window: string): Promise<WindowGeometry> {
  const out = await xdotool('getwindowgeometry', '--shell', window);
  return Object.fromEntries(
    out
      .split('\n')
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  ) as unknown as WindowGeometry;
}

// The window found and its place on the screen, from one and the same window.
export async function measureWindow(query: WindowQuery | string): Promise<WindowGeometry & { id: string }> {
  return withWindow(query, async (id) => ({ id, ...(await windowGeometry(id)) }));
}

// Where the page's point (0, 0) is on the screen, so that a point measured
// in the page can be clicked through the X server: the pointer is moved onto
// the window and the page says where it saw it.
export async function pageOrigin(
  session: WebDriverSession,
  name = 'Veldrane',
): Promise<{ x: number; y: number }> {
  await session.execute(
    "window.__pointer = null; addEventListener('mousemove', (e) => { window.__pointer = [e.clientX, e.clientY]; }, true)",
  );
  const g = await measureWindow(name);
  for (const step of [0, 10]) await xdotool('mousemove', String(g.X + 400 + step), String(g.Y + 300 + step));
  const [cx, cy] = await session.waitFor<number[]>('return window.__pointer');
  return { x: g.X + 410 - cx, y: g.Y + 310 - cy };
}
