// The native window as a user meets it, without WebDriver: the header bar's
// menu, the About panel, the window's icon and its ground before the page
// paints, and closing the window. Driven with xdotool on the
// suite's X display.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  automationBinary,
  findWindow,
  measureWindow,
  removeAppFolder,
  withWindow,
  xdotool,
} from '../support/desktop';

const run = promisify(execFile);
const screenPixel = join(dirname(automationBinary), 'veldrane-screen-pixel');

let home: string;
let runtime: string;
let proc: ChildProcess;
let exited: Promise<number | null>;
let stderr = '';
// This run's main window, not one a test before it left behind.
const main = () => ({ name: 'Veldrane', pid: proc.pid });

beforeAll(async () => {
  home = await mkdtemp(join(tmpdir(), 'veldrane-window-home-'));
  runtime = await mkdtemp(join(tmpdir(), 'veldrane-window-run-'));
  proc = spawn(automationBinary, [], {
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  proc.stderr?.on('data', (d) => (stderr += String(d)));
  exited = new Promise((ok) => proc.on('exit', (code) => ok(code)));
});

afterAll(async () => {
  // Gone, windows and all, before the next file starts a window of its own.
  if (proc.exitCode === null && proc.signalCode === null && proc.kill('SIGKILL')) await exited;
  await removeAppFolder(home);
  await removeAppFolder(runtime);
});

describe('the main window', () => {
  it('shows the pages’ dark ground where the page will be, from the moment it appears', async () => {
    // The web process takes a few hundred milliseconds to start, so a window
    // just shown has no page painted yet: what shows there is the window's
    // own background, which the light theme would make pale grey.
    const g = await measureWindow(main());
    const at = [g.X + Math.round(g.WIDTH * 0.6), g.Y + Math.round(g.HEIGHT * 0.9)];
    const sample = async () =>
      (await run(screenPixel, at.map(String), { timeout: 10_000 })).stdout.trim().split(' ').map(Number);
    // A window just mapped is white until GTK has drawn it once: the first
    // colour drawn is the one that counts.
    let seen = await sample();
    for (let i = 0; i < 50 && seen.every((c) => c === 255); i++) seen = await sample();
    expect(seen, `pixel at ${at.join(',')}`).toHaveLength(3);
    for (const channel of seen) expect(channel, `pixel ${seen.join(' ')}`).toBeLessThan(0x30);
  });

  it('opens titled with the product name and shows the About panel from the header bar menu', async () => {
    const g = await measureWindow(main());
    // "About Veldrane" is the popover's first item, just below the button.
    const item = [g.X + g.WIDTH - 165, g.Y + 87];
    const pixel = async () => (await run(screenPixel, item.map(String), { timeout: 10_000 })).stdout.trim();
    // The colour at the item's place once it holds still: the page under it
    // may still be painting, and the popover draws in over a few frames.
    const settled = async (unlike?: string) => {
      const deadline = Date.now() + 30_000;
      let last = await pixel();
      for (let same = 0; same < 3 || last === unlike;) {
        if (Date.now() > deadline) throw new Error(`the colour at ${item.join(',')} did not settle`);
        await new Promise((r) => setTimeout(r, 150));
        const now = await pixel();
        same = now === last ? same + 1 : 0;
        last = now;
      }
      return last;
    };
    const page = await settled();
    // The menu button sits left of the three window buttons in the header bar.
    await xdotool('mousemove', String(g.X + g.WIDTH - 150), String(g.Y + 24), 'click', '1');
    // The item is there to click once the popover has drawn over the page.
    await settled(page);
    await xdotool('mousemove', String(item[0]), String(item[1]), 'click', '1');
    const about = await findWindow('About Veldrane', proc.pid);
    expect(about).toMatch(/^\d+$/);
    await xdotool('windowfocus', '--sync', about, 'key', 'Escape');
  });

  it('carries the application picture as its icon once the page has loaded', async () => {
    // With no window manager on the suite's display GTK gives the icon as the
    // window's legacy icon picture and its mask (WM_HINTS).
    const hints = () =>
      withWindow(
        main(),
        async (id) => (await run('xprop', ['-id', id, 'WM_HINTS'], { timeout: 10_000 })).stdout,
      );
    const deadline = Date.now() + 20_000;
    while (!(await hints()).includes('bitmap id # to use for icon') && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(await hints()).toMatch(
      /bitmap id # to use for icon: 0x[0-9a-f]+[\s\S]*bitmap id # of mask for icon/,
    );
  });

  it('ends the process with status 0 when the window is closed', async () => {
    const g = await measureWindow(main());
    await xdotool('mousemove', String(g.X + g.WIDTH - 28), String(g.Y + 24), 'click', '1');
    expect(await exited, stderr).toBe(0);
  });
});
