// Awkward input through the desktop host: malformed UTF-8, NUL bytes, a
// byte-order mark, CRLF text, a name in decomposed Unicode, files vanishing
// while a folder loads, a 50 MB file and a folder of thousands of files.
// Nothing may crash or hang; timings are printed for the notes, never asserted.
import { mkdir, mkdtemp, readdir, readFile, rm, unlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;
const bigSize = 50 * 1024 * 1024;
// About a minute in the host on a loaded machine; VELDRANE_FOLDER_FILES=1000
// for a quick run by hand.
const manyCount = Number(process.env.VELDRANE_FOLDER_FILES ?? 20000);
// "Café.md" with the accent as a combining mark, as some systems write names.
const nfdName = 'Cafe\u0301.md';
const vanishCount = 400;

function key(k: string, shift = false) {
  return app.session.execute(
    `window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, shiftKey: arguments[1], bubbles: true }))`,
    [k, shift],
  );
}

const waitText = (text: string, timeout = 60_000) =>
  app.session.waitFor(
    `return document.querySelector('.hint')?.textContent === ${JSON.stringify(text)}`,
    timeout,
  );

async function openRow(path: string) {
  await app.session.execute(
    `[...document.querySelectorAll('.file')].find((f) => f.getAttribute('data-tip') === arguments[0]).click()`,
    [path],
  );
  await app.session.waitFor(
    `return document.querySelector('.file.on')?.getAttribute('data-tip') === ${JSON.stringify(path)}`,
  );
}

// How many files the side panel lists under a group, from the group's
// header: a long list draws only the rows in view. The list is taken back
// to its top, where these tests' headers are.
async function listedIn(group: string): Promise<number> {
  const shown = await app.session.waitFor<string>(
    `const list = document.querySelector('.filelist');
     if (list.scrollTop !== 0) {
       list.scrollTop = 0;
       list.dispatchEvent(new Event('scroll'));
     }
     const header = [...list.querySelectorAll('.grp-name')].find((g) => g.querySelector('.grp-t').textContent === ${JSON.stringify(group)});
     return header ? header.querySelector('.grp-count').textContent : null;`,
  );
  return Number(shown);
}

// The Raw lens shows the stored text as it is.
const rawText = () => app.session.execute<string>('return document.querySelector("#editor").value');

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-bad-'));
  await mkdir(join(disk, 'odd'));
  await mkdir(join(disk, 'vanish'));
  await writeFile(join(disk, 'odd/bad.md'), Buffer.from([0x61, 0xff, 0xfe, 0x62, 0xc3, 0x28]));
  await writeFile(join(disk, 'odd/bom.md'), Buffer.from([0xef, 0xbb, 0xbf, 0x23, 0x20, 0xc3, 0xa9]));
  await writeFile(join(disk, 'odd/crlf.md'), '# a\r\n\r\nb\r\n');
  await writeFile(join(disk, 'odd/nul.md'), Buffer.from([0x61, 0x00, 0x62, 0x0a]));
  await writeFile(join(disk, 'odd', nfdName), 'decomposed');
  for (let i = 0; i < vanishCount; i++)
    await writeFile(join(disk, 'vanish', `v${String(i).padStart(4, '0')}.md`), `# ${i}\n`);
  const line = '# Heading\n\nSome *text* with a [link](https://example.org/) and `code`.\n\n';
  await writeFile(join(disk, 'big.md'), line.repeat(Math.ceil(bigSize / line.length)).slice(0, bigSize));
  for (let i = 0; i < manyCount; i++) {
    const sub = join(disk, 'many', `part-${Math.floor(i / 100)}`);
    if (i % 100 === 0) await mkdir(sub, { recursive: true });
    await writeFile(join(sub, `n${i}.md`), `# Note ${i}\n`);
  }
  app = await launchDesktop({
    dialogs: [join(disk, 'odd'), join(disk, 'vanish'), join(disk, 'big.md'), join(disk, 'many')],
  });
  await app.session.setTimeouts({ script: 300_000 });
  await app.session.waitFor(
    `return !!document.querySelector("${LIVE_FRAME}") && !!document.querySelector(".hint")`,
  );
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

describe('bad input through the desktop host', () => {
  it('decodes malformed UTF-8, drops a byte-order mark, keeps CRLF, and writes UTF-8 back', async () => {
    await key('o', true);
    await waitText('Loaded 5 markdown files from "odd"');
    await app.session.execute(`
      const raw = [...document.querySelectorAll('.lens .seg')].find((b) => /raw/i.test(b.textContent));
      if (!raw.classList.contains('on')) raw.click();
    `);
    const seen: Record<string, string> = {};
    for (const name of ['bad.md', 'bom.md', 'nul.md', nfdName]) {
      await openRow(name);
      await app.session.waitFor('return document.querySelector("#editor")');
      seen[name] = await rawText();
    }
    expect(seen).toEqual({
      'bad.md': 'a\uFFFD\uFFFDb\uFFFD(',
      'bom.md': '# \u00e9',
      'nul.md': 'a\u0000b\n',
      [nfdName]: 'decomposed',
    });

    // A text area reports CR LF as LF, so the stored text is checked by
    // saving it unchanged: the line ends come back as they were.
    await openRow('crlf.md');
    await key('s');
    await waitText('Saved to crlf.md');
    expect(await readFile(join(disk, 'odd/crlf.md'), 'utf8')).toBe('# a\r\n\r\nb\r\n');

    await openRow('bom.md');
    await app.session.execute(`
      const area = document.querySelector('#editor');
      area.value = '# \u00e9!';
      area.dispatchEvent(new InputEvent('input', { bubbles: true }));
    `);
    await app.session.waitFor('return document.querySelector(".file.on.dirty")');
    await key('s');
    await waitText('Saved to bom.md');
    expect([...(await readFile(join(disk, 'odd/bom.md')))]).toEqual([0x23, 0x20, 0xc3, 0xa9, 0x21]);
  });

  it('saves back NUL bytes and a decomposed name as they are, with no composed twin', async () => {
    for (const [name, text] of [
      ['nul.md', 'a\u0000b\nc'],
      [nfdName, 'still decomposed'],
    ]) {
      await openRow(name);
      await app.session.execute(
        `const area = document.querySelector('#editor');
         area.value = arguments[0];
         area.dispatchEvent(new InputEvent('input', { bubbles: true }));`,
        [text],
      );
      await app.session.waitFor('return document.querySelector(".file.on.dirty")');
      await key('s');
      await waitText(`Saved to ${name}`);
    }
    expect([...(await readFile(join(disk, 'odd/nul.md')))]).toEqual([0x61, 0x00, 0x62, 0x0a, 0x63]);
    expect(await readFile(join(disk, 'odd', nfdName), 'utf8')).toBe('still decomposed');
    expect((await readdir(join(disk, 'odd'))).filter((n) => n.normalize('NFC') === 'Caf\u00e9.md')).toEqual([
      nfdName,
    ]);
  });

  // Files are deleted one after another while the folder loads, so some are
  // listed and then gone when read. Which way each race goes is the disk's;
  // every outcome must be a whole one with its own notice.
  it('a folder whose files vanish while it loads: nothing half added, and a notice', async () => {
    await app.session.execute(`
      const hint = document.querySelector('.hint');
      window.__vanish = null;
      new MutationObserver((_, observer) => {
        if (!/^(Loaded|Could not)/.test(hint.textContent)) return;
        observer.disconnect();
        window.__vanish = hint.textContent;
      }).observe(hint, { childList: true, characterData: true, subtree: true });
    `);
    await key('o', true);
    for (let i = vanishCount - 1; i >= 0; i -= 2) {
      await unlink(join(disk, 'vanish', `v${String(i).padStart(4, '0')}.md`));
      if (i % 20 === 1 && (await app.session.execute('return window.__vanish'))) break;
    }
    const notice = await app.session.waitFor<string>('return window.__vanish', 60_000);
    // Without the folder the list is short and drawn whole: no header for it.
    const listed =
      notice === 'Could not open folder'
        ? await app.session.execute<number>(
            'return [...document.querySelectorAll(".grp-t")].filter((t) => t.textContent === "vanish").length',
          )
        : await listedIn('vanish');
    console.log(`vanishing files: "${notice}", ${listed} listed`);
    if (notice === 'Could not open folder') expect(listed).toBe(0);
    else expect(notice).toBe(`Loaded ${listed} markdown file${listed === 1 ? '' : 's'} from "vanish"`);
  });

  // Only opened and listed here: showing a document this large is the
  // editor's part (the browser suite saves a 50 MB file back whole).
  it('opens a 50 MB file and stays responsive', { timeout: 300_000 }, async () => {
    const started = Date.now();
    await key('o');
    await waitText('Opened 1 file', 240_000);
    const opened = Date.now() - started;
    expect(
      await app.session.execute('return document.querySelector(\'.file[data-tip="big.md"]\') !== null'),
    ).toBe(true);
    console.log(`desktop 50 MB file: read and listed in ${opened} ms`);
  });

  // A hang detector only, growing with the folder.
  const manyWait = Math.max(280_000, manyCount * 30);
  it(`opens a folder of ${manyCount} files`, { timeout: manyWait + 20_000 }, async () => {
    const started = Date.now();
    await key('o', true);
    await waitText(`Loaded ${manyCount} markdown files from "many"`, manyWait);
    const listed = await listedIn('many');
    console.log(`desktop folder of ${manyCount} files: listed in ${Date.now() - started} ms`);
    expect(listed).toBe(manyCount);
  });
});
