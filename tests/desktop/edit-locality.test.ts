// An edit in the Visual lens of the desktop host changes only what was typed:
// WebKit makes its own markup for typing, deleting and bold, and the write-back
// must still leave the rest of each block as the file wrote it (hard-wrapped
// lines, list markers, table spacing, autolinks, reference links, `_`).
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

const source = [
  'Lorem ipsum dolor sit amet,',
  'consectetur _adipiscing_ elit, see <https://e.test/x> and',
  'the [reference][r] for more.',
  '',
  '- alpha one',
  '- beta two',
  '    - gamma three',
  '',
  '|Name|Value|',
  '|:---|----:|',
  '|first|one two|',
  '',
  '> quoted line one',
  '> quoted line two',
  '',
  '[r]: https://r.test',
  '',
].join('\n');

let disk: string;
let app: DesktopApp;

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-locality-'));
  const file = join(disk, 'note.md');
  await writeFile(file, source);
  app = await launchDesktop({ dialogs: [file] });
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

// Finds `word` in a text node under `css` and edits it with the engine's own
// editing: typed after, deleted with the space before it, or made bold.
function edit(css: string, word: string, kind: 'type' | 'delete' | 'bold') {
  return app.session.execute(
    `const [css, word, kind] = arguments;
     const root = document.querySelector(css);
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     let node = walker.nextNode();
     while (node && !node.data.includes(word)) node = walker.nextNode();
     if (!node) throw new Error('no text holds ' + word);
     const at = node.data.indexOf(word);
     document.querySelector('.content').focus();
     const range = document.createRange();
     if (kind === 'type') range.setStart(node, at + word.length);
     else range.setStart(node, kind === 'delete' ? at - 1 : at);
     range.setEnd(node, kind === 'type' ? at + word.length : at + word.length);
     const selection = getSelection();
     selection.removeAllRanges();
     selection.addRange(range);
     if (kind === 'type') document.execCommand('insertText', false, ' zqxw');
     else if (kind === 'delete') document.execCommand('delete');
     else document.execCommand('bold');`,
    [css, word, kind],
  );
}

describe('word edits in the desktop host', () => {
  it('change the source only at the word', async () => {
    const { session } = app;
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
    await session.click(await session.findElement('.welcome .open-btn.primary'));
    await session.waitFor('return document.querySelector(".content.reader table")', 20_000);

    await edit('.content > p', 'dolor', 'type');
    await edit('.content > p', 'elit', 'bold');
    await edit('.content > ul > li:nth-child(2)', 'beta', 'bold');
    await edit('.content ul ul li', 'gamma', 'type');
    await edit('.content td:nth-child(2)', 'two', 'delete');
    await edit('.content blockquote', 'two', 'type');
    await session.execute('document.querySelector(".content").blur()');

    await session.click(await session.findElement('.lens .seg:nth-of-type(2)'));
    const text = await session.waitFor<string>(
      `const editor = document.querySelector('.stage #editor');
       return editor && typeof editor.value === 'string' ? editor.value : null;`,
    );
    expect(text).toBe(
      source
        .replace('dolor', 'dolor zqxw')
        .replace('elit', '**elit**')
        .replace('beta', '**beta**')
        .replace('gamma', 'gamma zqxw')
        .replace('one two', 'one')
        .replace('line two', 'line two zqxw'),
    );
  });
});
