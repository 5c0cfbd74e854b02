// One run of the Visual commands inside the desktop host's WebKit: the engine
// makes its own markup for them, and the write-back must take it.
import { copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { packageMarkdownFiles } from '../harness/corpus';
import { launchDesktop, type DesktopApp } from '../support/desktop';
import { LIVE_FRAME } from '../support/frame';

let disk: string;
let app: DesktopApp;
let file: string;

const source =
  '---\nlayout: x\n---\n\nalpha beta gamma\n\nquoted line\n\nitem one\n\nlist me\n\n[ref]: https://r.test\n';

beforeAll(async () => {
  // Where the screenshots go; only make test makes it for every layer.
  await mkdir(join(process.cwd(), 'test-results'), { recursive: true });
  disk = await mkdtemp(join(tmpdir(), 'veldrane-editor-'));
  file = join(disk, 'note.md');
  await writeFile(file, source);
  app = await launchDesktop({ dialogs: [file, file] });
});

afterAll(async () => {
  await app?.close();
  await rm(disk, { recursive: true, force: true });
});

// Selects text of the n-th paragraph of the surface by offsets.
function select(paragraph: number, start: number, end: number) {
  return app.session.execute(
    `const [n, start, end] = arguments;
     const p = document.querySelectorAll('.content > p')[n];
     const text = p.firstChild;
     document.querySelector('.content').focus();
     const range = document.createRange();
     range.setStart(text, start);
     range.setEnd(text, end);
     const s = getSelection();
     s.removeAllRanges();
     s.addRange(range);`,
    [paragraph, start, end],
  );
}

async function click(css: string) {
  await app.session.click(await app.session.findElement(css));
}

describe('Visual commands in the desktop host', () => {
  it('bold, italic, quote, code and list write back as Markdown', async () => {
    const { session } = app;
    await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
    const found = await session.execute<string>(
      'return [...document.querySelectorAll(".welcome button")].map((b) => b.className + ":" + b.textContent).join("|")',
    );
    if (!found.includes('open-btn')) throw new Error('welcome buttons: ' + found);
    await click('.welcome .open-btn.primary');
    await session.waitFor('return document.querySelector(".content.reader p")', 20_000);

    await select(0, 6, 10);
    await click('button.fmt[data-tip="Bold"]');
    await select(0, 0, 5);
    await click('button.fmt[data-tip="Italic"]');
    await select(1, 0, 6);
    await click('button.tool[data-tip="Quote"]');
    await select(1, 0, 4);
    await click('button.fmt[data-tip="Inline code"]');
    await session.execute(`
      const item = [...document.querySelectorAll('.content > p')].find((p) => p.textContent.includes('list me'));
      if (!item) throw new Error(document.querySelector('.content').innerHTML.split(String.fromCharCode(10)).join(' '));
      const range = document.createRange();
      range.setStart(item.lastChild, item.lastChild.length);
      const s = getSelection();
      s.removeAllRanges();
      s.addRange(range);`);
    await click('button.tool[data-tip="Lists"]');
    await click('.menu-float .menu-item');
    await session.execute(`document.execCommand('insertText', false, ' typed');`);
    await session.execute('document.querySelector(".content").blur()');

    await click('.lens .seg:nth-of-type(2)');
    // The source as the Raw lens draws it, line by line.
    const text = await session.waitFor<string>(
      `const lines = document.querySelectorAll('#editor .cm-line');
       return lines.length ? [...lines].map((line) => line.textContent).join(String.fromCharCode(10)) : null;`,
    );
    expect(text).toBe(
      '---\nlayout: x\n---\n\n*alpha* **beta** gamma\n\n> quoted line\n\n`item` one\n\n-   list me typed\n\n[ref]: https://r.test\n',
    );
    const shot = await session.screenshot();
    await writeFile(join(process.cwd(), 'test-results/editor-desktop.png'), shot);
    expect(await readFile(file, 'utf8')).toBe(source);
  });
});

// What the stage holds: its children's classes, rendered blocks outside the
// Raw editor, and where the Raw editor starts below the stage's top.
const stageContents = `
  const stage = document.querySelector('.stage');
  const editor = document.getElementById('editor');
  const rendered = [...stage.querySelectorAll('h1, h2, h3, pre, table, blockquote, ul, ol, p')].filter(
    (node) => !(editor && editor.contains(node)),
  ).length;
  return {
    children: [...stage.children].map((child) => child.className),
    rendered,
    readers: stage.querySelectorAll('.reader').length,
    editorTop: editor ? editor.getBoundingClientRect().top - stage.getBoundingClientRect().top : null,
  };`;

describe('switching lenses in the desktop host', () => {
  it('Raw shows only the editor at the top of the stage, and Visual one rendering again', async () => {
    // A README with headings and code blocks from the installed packages.
    const real = packageMarkdownFiles({ docs: false }).find((path) => {
      const text = readFileSync(path, 'utf8');
      return text.length > 8_000 && text.length < 60_000 && /^#{1,3} /m.test(text) && text.includes('\n```');
    });
    if (!real) throw new Error('no README with headings and code blocks under node_modules');
    const copy = join(disk, 'real.md');
    await copyFile(real, copy);
    const second = await launchDesktop({ dialogs: [copy] });
    try {
      const { session } = second;
      await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
      await session.click(await session.findElement('.welcome .open-btn.primary'));
      await session.waitFor(
        'return document.querySelector(".content.reader h1, .content.reader h2")',
        20_000,
      );
      await session.waitFor('return !document.querySelector(".content").hasAttribute("aria-busy")', 20_000);
      const visual = await session.execute<Record<string, unknown>>(stageContents);
      expect(visual.readers, real).toBe(1);

      await session.click(await session.findElement('.lens .seg:nth-of-type(2)'));
      await session.waitFor('return document.querySelector("#editor .cm-line")', 20_000);
      const raw = await session.execute<{ editorTop: number }>(stageContents);
      expect(raw, real).toMatchObject({ children: ['content editorwrap'], rendered: 0, readers: 0 });
      expect(raw.editorTop).toBeGreaterThanOrEqual(0);
      expect(raw.editorTop).toBeLessThan(80);
      await writeFile(join(process.cwd(), 'test-results/editor-desktop-raw.png'), await session.screenshot());

      await session.click(await session.findElement('.lens .seg:nth-of-type(1)'));
      await session.waitFor(
        'return document.querySelector(".content.reader") && !document.getElementById("editor")',
      );
      await session.waitFor('return !document.querySelector(".content").hasAttribute("aria-busy")', 20_000);
      expect(await session.execute(stageContents)).toEqual({ ...visual, editorTop: null });
      await writeFile(
        join(process.cwd(), 'test-results/editor-desktop-visual.png'),
        await session.screenshot(),
      );
      expect(await readFile(copy, 'utf8')).toBe(await readFile(real, 'utf8'));
    } finally {
      await second.close();
    }
  });
});

describe('pictures inserted in the desktop host', () => {
  it('a pasted picture file is a paragraph of its own in the middle of a text or after a heading', async () => {
    const copy = join(disk, 'pictures.md');
    await writeFile(copy, '# Title\n\nabcd\n');
    const second = await launchDesktop({ dialogs: [copy] });
    try {
      const { session } = second;
      await session.waitFor(`return document.querySelector("${LIVE_FRAME} .stage .welcome h1")`, 60_000);
      await session.click(await session.findElement('.welcome .open-btn.primary'));
      await session.waitFor('return document.querySelector(".content.reader p")', 20_000);
      // A 1 x 1 PNG pasted at a caret, as the clipboard hands it over.
      const pasteAt = (css: string, offset: number) =>
        session.execute(
          `const [css, offset] = arguments;
           const node = document.querySelector(css).firstChild;
           document.querySelector('.content').focus();
           const range = document.createRange();
           range.setStart(node, offset);
           getSelection().removeAllRanges();
           getSelection().addRange(range);
           const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
           const transfer = new DataTransfer();
           transfer.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], 'dot.png', { type: 'image/png' }));
           document.querySelector('.content').dispatchEvent(
             new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));`,
          [css, offset],
        );
      await pasteAt('.content > p', 2);
      await session.waitFor('return document.querySelectorAll(".content img").length === 1');
      await pasteAt('.content > h1', 5);
      await session.waitFor('return document.querySelectorAll(".content img").length === 2');
      expect(
        await session.execute('return document.querySelectorAll(".content p > img:only-child").length'),
      ).toBe(2);
      await session.execute('document.querySelector(".content").blur()');
      await session.click(await session.findElement('.lens .seg:nth-of-type(2)'));
      const text = await session.waitFor<string>(
        `const lines = document.querySelectorAll('#editor .cm-line');
         return lines.length ? [...lines].map((line) => line.textContent).join(String.fromCharCode(10)) : null;`,
      );
      const picture =
        '![dot.png](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=)';
      expect(text).toBe(`# Title\n\n${picture}\n\nab\n\n${picture}\n\ncd\n`);
    } finally {
      await second.close();
    }
  });
});
