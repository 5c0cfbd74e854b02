// A large document in the Visual lens shows its first part at once and the
// rest after the first paint. Whatever happens while the rest is loading, the
// surface ends as the whole rendering and the text keeps every byte.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, startHarness, type EditorPage, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

// About `size` characters of varied Markdown whose reference links are
// defined only at the very end, so the first part resolves them only if the
// whole text was read; `middle` goes in after piece `at` (past the first part
// at 400).
function large(size: number, middle = '', at = 400): string {
  const parts = ['---\ntitle: Large\n---\n', '# Large document\n'];
  let i = 0;
  let length = 0;
  while (length < size) {
    const piece =
      i % 9 === 4
        ? '| a | b |\n|---|---|\n| `x` | **y** |\n'
        : i % 9 === 6
          ? '```js\nconst n = ' + i + ';\n```\n'
          : i % 9 === 7
            ? `- item ${i}\n- item with [a link][r${i % 7}]\n  - nested\n`
            : i % 9 === 8
              ? `## Section ${i}\n`
              : `Paragraph ${i} cites [reference ${i % 7}][r${i % 7}] and *leans* on **words** like tail${i}.\n`;
    parts.push(piece);
    length += piece.length + 1;
    if (middle && i === at) parts.push(middle);
    i++;
  }
  parts.push('Last paragraph: the very end.\n');
  for (let r = 0; r < 7; r++) parts.push(`[r${r}]: https://example.test/${r} "Title ${r}"\n`);
  return parts.join('\n');
}

const busy = (editor: EditorPage) =>
  editor.page.evaluate(() => document.querySelector('.content')!.hasAttribute('aria-busy'));

const loaded = (editor: EditorPage) =>
  editor.page.waitForFunction(() => {
    const surface = document.querySelector('.content');
    return surface !== null && surface.childElementCount > 0 && !surface.hasAttribute('aria-busy');
  });

// The surface against renderMarkdown of the whole text, with the link targets
// the editor sets. A long document's blocks sit in sheets: the blocks inside
// them, in order, are the rendering.
const matchesWholeRendering = (editor: EditorPage, text: string) =>
  editor.page.evaluate((text) => {
    const box = document.createElement('div');
    box.innerHTML = window.harness.renderMarkdown(text);
    for (const link of Array.from(box.querySelectorAll('a[href]'))) {
      link.setAttribute('target', '_blank');
      link.setAttribute('rel', 'noopener');
    }
    const surface = document.querySelector('.content')!;
    // Code blocks are coloured once the highlighter has arrived, which may be
    // before or after either rendering: a code block counts by its text.
    const plainCode = (node: Node) => {
      const el = node.cloneNode(true) as Element;
      for (const pre of el.matches?.('pre') ? [el] : Array.from(el.querySelectorAll?.('pre') ?? [])) {
        const text = pre.textContent;
        for (const attr of Array.from(pre.attributes)) pre.removeAttribute(attr.name);
        pre.textContent = text;
      }
      return el;
    };
    const a = Array.from(surface.childNodes)
      .flatMap((n) => ((n as Element).classList?.contains('sheet') ? Array.from(n.childNodes) : [n]))
      .filter((n) => n.nodeType === 1)
      .map(plainCode);
    const b = Array.from(box.childNodes)
      .filter((n) => n.nodeType === 1)
      .map(plainCode);
    const first = a.findIndex((node, i) => !b[i] || !node.isEqualNode(b[i]));
    return { blocks: a.length, expected: b.length, firstDifference: first };
  }, text);

// A small document shown first where the large one is opened later (withHeld).
const WAITING = 'Waiting for the large document';

// Waits for the first frame that shows the document and reports whether the
// rest was still to come then.
const firstFrame = async (editor: EditorPage) => {
  const handle = await editor.page.waitForFunction(
    (waiting) => {
      const surface = document.querySelector('.content');
      if (!surface || surface.childElementCount === 0) return null;
      if (surface.querySelector('h1')?.textContent === waiting) return null;
      return { busy: surface.hasAttribute('aria-busy'), blocks: surface.childElementCount };
    },
    WAITING,
    { polling: 'raf' },
  );
  return (await handle.jsonValue())!;
};

async function withLarge(docs: string[], run: (editor: EditorPage) => Promise<void>) {
  const editor = await openEditor(
    harness,
    docs.map((text, i) => ({ id: `d${i + 1}`, text })),
  );
  try {
    await run(editor);
    expect(editor.scriptErrors()).toEqual([]);
  } finally {
    await editor.close();
  }
}

// Opens the first of `docs` with the page's clock held. The rest of a large
// document comes in on the page's timers after the first paint; while the
// clock is held it cannot, so what a test does "before the rest has loaded"
// happens then however slow the machine is, instead of racing the loading
// (on a loaded machine the rest was often in before the test's next step).
// `release` lets the page's time run again.
async function withHeld(
  docs: string[],
  run: (editor: EditorPage, release: () => Promise<void>) => Promise<void>,
) {
  const editor = await openEditor(harness, [
    { id: 'd0', text: `# ${WAITING}\n` },
    ...docs.map((text, i) => ({ id: `d${i + 1}`, text })),
  ]);
  const { page } = editor;
  try {
    await page.clock.install();
    // Paused a little ahead: the clock runs from the install, and it cannot
    // be paused at a time already past.
    await page.clock.pauseAt(Date.now() + 10_000);
    await page.evaluate(() => window.harness.store.getState().openDoc('d1'));
    await run(editor, () => page.clock.resume());
    expect(editor.scriptErrors()).toEqual([]);
  } finally {
    await editor.close();
  }
}

describe('Visual lens, progressive loading', () => {
  // progressive: the first frame shows the first part alone, the rest still
  // to come; otherwise the whole is in the first frame.
  it.each([
    ['LF', large(200_000), true],
    ['CRLF', large(200_000).replace(/\n/g, '\r\n'), true],
    // An HTML block that leaves its table open renders into everything after
    // it: the parts from there on cannot stand apart, and the whole is
    // loaded at once when the loading reaches it. The first part, before it,
    // is shown first as usual.
    ['an unclosed table in the middle', large(200_000, '<table><tr><td>\n\nopen cell\n'), true],
    // A formatting element left open is carried into the next block.
    ['an unclosed <b> in the middle', large(200_000, '<b>\n\nbold from here\n'), true],
    // Inside the first part: the whole is in the first frame.
    ['an unclosed table near the start', large(200_000, '<table><tr><td>\n\nopen cell\n', 10), false],
  ])(
    '%s: the first frame shows the first part or the whole, the surface ends as the whole rendering',
    async (_, text, progressive) => {
      await withHeld([text], async (editor, release) => {
        const first = await firstFrame(editor);
        await release();
        await loaded(editor);
        const result = await matchesWholeRendering(editor, text);
        expect(result.firstDifference).toBe(-1);
        expect(result.blocks).toBe(result.expected);
        expect(first.busy).toBe(progressive);
        if (progressive) expect(first.blocks).toBeLessThan(result.blocks);
        expect(await editor.dirty()).toBe(false);
        expect(await editor.text()).toBe(text);
      });
    },
  );

  it('the first frame of a large document is a part of it', async () => {
    await withHeld([large(200_000)], async (editor, release) => {
      const first = await firstFrame(editor);
      expect(first.busy).toBe(true);
      await release();
      await loaded(editor);
      expect(await busy(editor)).toBe(false);
    });
  });

  it('typing before the rest has loaded does not wait for it, and writes back only the edit', async () => {
    // Without the front matter: select all and Delete in a document that
    // starts with its (non-editable) metadata block deletes nothing yet, a
    // fault of its own, open; this test is about typing while loading.
    const text = large(200_000).replace(/^---\ntitle: Large\n---\n\n/, '');
    await withHeld([text], async (editor, release) => {
      const { page } = editor;
      await firstFrame(editor);
      await page.evaluate(() => {
        const p = document.querySelector(':is(.content, .content > .sheet) > p')!;
        const range = document.createRange();
        range.setStart(p.firstChild!, 4);
        document.querySelector<HTMLElement>('.content')!.focus();
        document.getSelection()!.removeAllRanges();
        document.getSelection()!.addRange(range);
      });
      const start = text.indexOf('Paragraph 0');
      const end = text.indexOf('Paragraph 1');
      // A change within one block (the quick way), then a new block (the
      // general way), each written back while the rest is still to come. The
      // edited paragraph is written anew; every other byte stays.
      await page.keyboard.type('NEW');
      await page.evaluate(() => window.harness.flushPendingWriteBack());
      expect(await busy(editor)).toBe(true);
      const quick = await editor.text();
      expect(quick.startsWith(text.slice(0, start) + 'ParaNEWgraph 0 cites')).toBe(true);
      expect(quick.endsWith(text.slice(end))).toBe(true);
      await page.keyboard.press('Enter');
      await page.keyboard.type('X');
      await page.evaluate(() => window.harness.flushPendingWriteBack());
      expect(await busy(editor)).toBe(true);
      const expected = text.slice(0, start) + 'ParaNEW\n\nXgraph 0 cites';
      let after = await editor.text();
      expect(after.startsWith(expected)).toBe(true);
      expect(after.endsWith(text.slice(end))).toBe(true);
      // The rest keeps coming in behind the edit and the surface ends as the
      // whole rendering of the text as written.
      await release();
      await loaded(editor);
      await page.evaluate(() => window.harness.flushPendingWriteBack());
      after = await editor.text();
      expect(after.startsWith(expected)).toBe(true);
      expect(after.endsWith(text.slice(end))).toBe(true);
      const result = await matchesWholeRendering(editor, after);
      expect(result.firstDifference).toBe(-1);
      expect(result.blocks).toBe(result.expected);
      // Select all and delete acts on the whole document; the definitions,
      // which show nothing, stay as any write-back keeps them.
      await page.keyboard.press('Control+A');
      await page.keyboard.press('Delete');
      await page.evaluate(() => window.harness.flushPendingWriteBack());
      const left = await editor.text();
      expect(left).not.toContain('Paragraph');
      expect(left).not.toContain('the very end');
      // (The emptied first heading may stay behind as a lone "#".)
      expect(left.trim()).toMatch(/^(#\s+)?(\[r\d\]: \S+ "Title \d"\s*)+$/);
    });
  });

  it('find, a command and a write-back before the rest has loaded see the whole document', async () => {
    const text = large(150_000);
    await withLarge([text], async (editor) => {
      const { page } = editor;
      await firstFrame(editor);
      await page.evaluate(() => window.harness.editor.current!.openFind());
      await page.locator('.findbar input').fill('the very end');
      await expect.poll(() => page.locator('.find-count').textContent()).toBe('1/1');
      expect(await busy(editor)).toBe(false);
      expect(await editor.dirty()).toBe(false);
    });
    await withLarge([text], async (editor) => {
      const { page } = editor;
      await firstFrame(editor);
      await page.evaluate(() => {
        const h1 = document.querySelector(':is(.content, .content > .sheet) > h1')!;
        const range = document.createRange();
        range.selectNodeContents(h1);
        document.getSelection()!.removeAllRanges();
        document.getSelection()!.addRange(range);
        window.harness.editor.current!.format('h2');
      });
      expect(await editor.text()).toBe(text.replace('# Large document\n', '## Large document\n'));
    });
  });

  it('a document or lens switch while loading stops the rest, and the next document is whole', async () => {
    const text = large(150_000);
    const other = large(100_000).replace(/Paragraph/g, 'Other');
    await withLarge([text, other], async (editor) => {
      const { page } = editor;
      await firstFrame(editor);
      await page.evaluate(() => window.harness.store.getState().openDoc('d2'));
      await loaded(editor);
      // Nothing of the first document turns up later.
      await page.waitForTimeout(300);
      const result = await matchesWholeRendering(editor, other);
      expect(result.firstDifference).toBe(-1);
      expect(result.blocks).toBe(result.expected);
      expect(await editor.text('d1')).toBe(text);
      expect(await editor.dirty('d1')).toBe(false);

      await page.evaluate(() => window.harness.store.getState().openDoc('d1'));
      await firstFrame(editor);
      await page.evaluate(() => window.harness.store.getState().setView('raw'));
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => document.querySelector<HTMLTextAreaElement>('#editor')!.value)).toBe(
        text,
      );
      await page.evaluate(() => window.harness.store.getState().setView('visual'));
      await loaded(editor);
      expect((await matchesWholeRendering(editor, text)).firstDifference).toBe(-1);
      expect(await editor.dirty('d1')).toBe(false);
    });
  });
});
