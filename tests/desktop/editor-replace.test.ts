// Find and replace in the desktop host's WebKit, driven by real keys through
// the X server: Ctrl+H, the options by their Alt keys, Replace all as one undo
// step in the Visual lens, `$1` groups and a bad expression in the Raw lens,
// and what reaches the file on disk.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, xdotool, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;
let file: string;

const source =
  'Setext title\n============\n\n' +
  'The cat sat; cats and a cat.\n\n' +
  '* star item\n* another\n\n' +
  'Dates: 2024-01-05 and 2023-12-31.\n';

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-replace-'));
  file = join(disk, 'note.md');
  await writeFile(file, source);
  app = await launchDesktop({ dialogs: [file] });
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

async function keys(...combos: string[]): Promise<void> {
  for (const combo of combos) await xdotool('key', '--delay', '60', combo);
}

async function type(text: string): Promise<void> {
  await xdotool('type', '--delay', '40', text);
}

// The source as the Raw lens draws it, line by line.
const rawText = `(() => {
  const lines = document.querySelectorAll('#editor .cm-line');
  return lines.length ? [...lines].map((line) => line.textContent).join(String.fromCharCode(10)) : null;
})()`;

describe('find and replace in the desktop host', () => {
  it('replaces in both lenses with real keys, undoes Replace all in one step and saves only the change', async () => {
    const { session } = app;
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
    await session.click(await session.findElement('.welcome .open-btn.primary'));
    await session.waitFor('return document.querySelector(".content.reader p")', 20_000);
    const window = (await xdotool('search', '--onlyvisible', '--name', 'Veldrane')).split('\n')[0];
    await xdotool('windowfocus', '--sync', window);

    // Visual: whole words, Replace all by Ctrl+Enter in the replace field.
    await session.click(await session.findElement('.content.reader p'));
    await keys('ctrl+h');
    await session.waitFor('return document.activeElement?.matches(".findbar input[aria-label=Find]")');
    expect(
      await session.execute('return !!document.querySelector(".findbar input[aria-label=\'Replace with\']")'),
    ).toBe(true);
    await type('cat');
    await keys('alt+w');
    await session.waitFor('return document.querySelector(".find-count").textContent === "1/2"');
    await session.click(await session.findElement('.findbar input[aria-label="Replace with"]'));
    await type('dog');
    await keys('ctrl+Return');
    await session.waitFor(
      'return document.querySelector(".content").textContent.includes("The dog sat; cats and a dog.")',
    );
    await writeFile(
      join(process.cwd(), 'test-results/editor-replace-desktop.png'),
      await session.screenshot(),
    );

    // One undo step takes both back, and redo puts both again.
    await keys('Escape');
    await session.click(await session.findElement('.content.reader p'));
    await keys('ctrl+z');
    await session.waitFor(
      'return document.querySelector(".content").textContent.includes("The cat sat; cats and a cat.")',
    );
    await keys('ctrl+shift+z');
    await session.waitFor(
      'return document.querySelector(".content").textContent.includes("The dog sat; cats and a dog.")',
    );

    // Raw: an expression with groups; a broken one first shows why.
    await session.click(await session.findElement('.lens .seg:nth-of-type(2)'));
    await session.waitFor(`return ${rawText}`, 20_000);
    expect(await session.execute<string>(`return ${rawText}`)).toContain('The dog sat; cats and a dog.');
    await session.click(await session.findElement('#editor'));
    await keys('ctrl+h');
    await session.waitFor('return document.activeElement?.matches(".findbar input[aria-label=Find]")');
    await keys('alt+r');
    await type('(\\d{4}-');
    await session.waitFor(
      'return /\\S/.test(document.querySelector(".findbar .find-error")?.textContent ?? "")',
    );
    await keys('ctrl+a');
    await type('(\\d{4})-(\\d\\d)-(\\d\\d)');
    await session.waitFor('return document.querySelector(".find-count").textContent === "1/2"');
    expect(await session.execute('return document.querySelector(".findbar .find-error")')).toBe(null);
    await session.click(await session.findElement('.findbar input[aria-label="Replace with"]'));
    // The field keeps what was replaced last, as the query does.
    expect(await session.execute('return document.activeElement.value')).toBe('dog');
    await keys('ctrl+a');
    await type('$3.$2.$1');
    // Enter replaces the current one and moves on; Ctrl+Enter the rest.
    await keys('Return');
    await session.waitFor(`return ${rawText}.includes('05.01.2024 and 2023-12-31')`);
    await keys('ctrl+Return');
    const expected = source
      .replace(/\bcat\b/g, 'dog')
      .replace('2024-01-05', '05.01.2024')
      .replace('2023-12-31', '31.12.2023');
    await expect.poll(() => session.execute<string>(`return ${rawText}`), { timeout: 10_000 }).toBe(expected);

    await keys('Escape', 'ctrl+s');
    await expect.poll(() => readFile(file, 'utf8'), { timeout: 10_000 }).toBe(expected);
  });
});
