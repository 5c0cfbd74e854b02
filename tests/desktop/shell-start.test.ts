// What the window shows in the moment between appearing and showing its first
// screen, watched pixel by pixel on the suite's X display: the ground of the
// pages and then the page, never the engine's blank white document.
import { spawn } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { automationBinary, measureWindow, removeAppFolder } from '../support/desktop';

const screenPixel = join(dirname(automationBinary), 'veldrane-screen-pixel');

interface Seen {
  at: number;
  rgb: number[];
}

// One start: the colours a point of the page's area takes from the window's
// appearing until shortly after the page reports its first paint.
async function watchStart(): Promise<{ seen: Seen[]; painted: boolean }> {
  const home = await mkdtemp(join(tmpdir(), 'veldrane-start-home-'));
  const runtime = await mkdtemp(join(tmpdir(), 'veldrane-start-run-'));
  const app = spawn(automationBinary, ['--report-paint'], {
    env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let painted = false;
  const paint = new Promise<void>((ok) =>
    app.stderr?.on('data', (d) => {
      if (!painted && String(d).includes('first-contentful-paint')) {
        painted = true;
        ok();
      }
    }),
  );
  try {
    const g = await measureWindow({ name: 'Veldrane', pid: app.pid });
    const at = [g.X + Math.round(g.WIDTH * 0.6), g.Y + Math.round(g.HEIGHT * 0.5)];
    const watcher = spawn(screenPixel, [...at.map(String), '20000'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    watcher.stdout.on('data', (d) => (out += String(d)));
    const watched = new Promise((ok) => watcher.on('exit', ok));
    // The page's frame reaches the window a little after the engine's paint.
    await Promise.race([paint.then(() => new Promise((r) => setTimeout(r, 700))), watched]);
    watcher.kill();
    await watched;
    const seen = out
      .trim()
      .split('\n')
      .filter(Boolean)
      .map((line) => {
        const [ms, ...rgb] = line.split(' ').map(Number);
        return { at: ms, rgb };
      });
    return { seen, painted };
  } finally {
    // Gone before the next start looks for its window.
    const gone = new Promise((ok) => app.once('exit', ok));
    if (app.exitCode === null && app.signalCode === null && app.kill('SIGKILL')) await gone;
    await removeAppFolder(home);
    await removeAppFolder(runtime);
  }
}

describe('a start of the window', () => {
  it('shows the ground and then the page, never a blank white page between them', async () => {
    // The blank document came in some starts and not in others: three starts.
    for (let start = 0; start < 3; start++) {
      const { seen, painted } = await watchStart();
      expect(painted, 'the page reported its first paint').toBe(true);
      // A window just mapped is white until GTK has drawn it once: what
      // counts begins with the first colour drawn.
      const drawn = seen.findIndex(({ rgb }) => rgb.some((c) => c !== 255));
      expect(drawn, JSON.stringify(seen)).toBeGreaterThanOrEqual(0);
      const white = seen.slice(drawn).filter(({ rgb }) => rgb.every((c) => c >= 0xe0));
      expect(white, `start ${start + 1}: ${JSON.stringify(seen)}`).toEqual([]);
    }
  });
});
