// Files dragged from another program onto the window: a real drag under
// Xvfb, from a small test-only GTK drag source (veldrane-drag-source)
// moved with xdotool, so the drop travels X's drag protocol into the host's
// web view exactly as one from a file manager does.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { automationBinary, findWindow, launchDesktop, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

const dragSource = join(dirname(automationBinary), 'veldrane-drag-source');

let app: DesktopApp;

beforeAll(async () => {
  app = await launchDesktop();
  await app.session.waitFor(
    `return !!document.querySelector("${LIVE_FRAME}") && !!document.querySelector(".hint")`,
    20_000,
  );
  // Every notice shown from now on, in order; and the page's dragover and
  // drop counts.
  await app.session.execute(`
    window.__dragovers = 0;
    window.addEventListener('dragover', () => window.__dragovers++, true);
    window.__drops = 0;
    window.addEventListener('drop', () => window.__drops++, true);
    const hint = document.querySelector('.hint');
    window.__notices = [];
    new MutationObserver(() => {
      if (hint.classList.contains('show')) window.__notices.push(hint.textContent);
    }).observe(hint, { attributes: true, childList: true, characterData: true, subtree: true });
  `);
});

afterAll(async () => {
  await app?.close();
});

// Drags `files` from the source window at the screen's top-left corner and
// drops them in the middle of the host's page.
async function dragAndDrop(files: string[]): Promise<void> {
  const source: ChildProcess = spawn(dragSource, files, { stdio: 'ignore' });
  const gone = new Promise((ok) => source.once('exit', ok));
  try {
    // This drag's source: the window of the one before may not be gone yet.
    await findWindow('drag source', source.pid);
    await xdotool('mousemove', '60', '60', 'mousedown', '1');
    // Small steps with pauses, as a hand moves: each is one XDND position
    // message, and the page must have answered its dragover before the drop.
    await app.session.execute('window.__dragovers = 0');
    for (const x of [70, 90, 130, 200, 300, 400, 500, 600, 700])
      await xdotool('mousemove', String(x), '420', 'sleep', '0.1');
    // Released only once the page has taken the drag, as a person would
    // once the window shows that it accepts it.
    for (let i = 0; i < 50 && !(await app.session.execute('return window.__dragovers > 1')); i++)
      await xdotool('mousemove', String(710 + (i % 2) * 5), '425', 'sleep', '0.1');
    const drops = await app.session.execute<number>('return window.__drops');
    await xdotool('mouseup', '1');
    // The source announces the drop when it handles the release; ended
    // before that, it takes the drop with it.
    await app.session.waitFor(`return window.__drops > ${drops}`, 20_000);
  } finally {
    if (source.exitCode === null && source.signalCode === null && source.kill()) await gone;
  }
}

const pageText = () => app.session.execute<string>('return document.body.innerText');

describe('a file dropped on the window', () => {
  it('opens a dropped Markdown file under "Open files", leaves other files out and adds nothing to the scope', async () => {
    // A hidden folder of home is outside the scope until picked in a dialog.
    const folder = join(app.home, '.drops');
    await mkdir(folder, { recursive: true });
    const note = join(folder, 'dropped-note.md');
    await writeFile(note, '# Dropped heading\n\nText from the disk.\n');
    await writeFile(join(folder, 'data.bin'), Buffer.from([0, 1, 2, 3]));

    await dragAndDrop([note, join(folder, 'data.bin')]);
    await app.session.waitFor(
      'return document.body.innerText.includes("Dropped heading") && document.body.innerText.includes("dropped-note.md")',
      20_000,
    );
    expect(await app.session.execute('return document.querySelector(".grp-name").textContent')).toMatch(
      /^Open files/,
    );
    expect(await pageText()).not.toContain('data.bin');
    // The host read the dropped file for the page; the page still may not.
    const read = await app.session.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       window.__VELDRANE__.invoke('plugin:fs|read_text_file', { path: arguments[0] }).then(() => done('read'), (e) => done(String(e)));`,
      [note],
    );
    expect(read).toBe(`forbidden path: ${note}`);
  });

  it('inserts a dropped picture into the open document', async () => {
    const png = join(app.home, 'dot.png');
    // A 1 x 1 PNG: its type comes from its name, as a file manager's would.
    await writeFile(
      png,
      Buffer.from(
        'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
        'base64',
      ),
    );
    await dragAndDrop([png]);
    const src = await app.session.waitFor<string>(
      'const img = document.querySelector("[contenteditable] img"); return img && img.getAttribute("src")',
      20_000,
    );
    expect(src).toMatch(/^data:image\/png;base64,/);
  });

  it('says "Drop .md / .markdown files" when the drop brings no Markdown file', async () => {
    const other = join(app.home, 'picture-notes.bin');
    await writeFile(other, 'not markdown');
    await app.session.execute('window.__notices = []');
    await dragAndDrop([other]);
    await app.session.waitFor('return window.__notices.includes("Drop .md / .markdown files")', 20_000);
    expect(await pageText()).not.toContain('picture-notes.bin');
  });

  it('offers the page only the files of the last real drop', async () => {
    const answers = await app.session.executeAsync<string[]>(
      `const done = arguments[arguments.length - 1];
       const invoke = window.__VELDRANE__.invoke;
       const tryRead = (args) => invoke('drop|read', args).then((b) => 'read ' + b.byteLength, (e) => String(e));
       (async () => {
         const last = await invoke('drop|files', {});
         return [
           JSON.stringify(last.files),
           await tryRead({ serial: last.serial, index: 0 }),
           await tryRead({ serial: last.serial - 1, index: 0 }),
           await tryRead({ serial: last.serial, index: 1 }),
           await tryRead({ serial: last.serial, index: -1 }),
         ];
       })().then(done, (e) => done(['failed: ' + e]));`,
    );
    expect(JSON.parse(answers[0])).toEqual([{ name: 'picture-notes.bin', type: '', size: 12 }]);
    expect(answers.slice(1)).toEqual([
      'read 12',
      'no such dropped file',
      'no such dropped file',
      'invalid args `serial` for command `drop|read`',
    ]);
  });
});
