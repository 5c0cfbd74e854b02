// Diagrams in the Visual lens, in Chromium: drawn as pictures in either page
// theme from real documents (the diagram renderer's own README and the
// others installed packages ship), a broken one shown as its code with the
// message, edited through its source field and through the Raw lens, and
// kept byte for byte while the paragraphs around it are edited. Print and
// export get the pictures too.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { packageMarkdownFiles } from '../harness/corpus';
import { openEditor, startHarness, type EditorPage, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

// Real prose from installed READMEs, one plain paragraph each.
function realParagraphs(count: number): string[] {
  const found: string[] = [];
  for (const path of packageMarkdownFiles({ docs: false })) {
    for (const block of readFileSync(path, 'utf8').split(/\n\s*\n/)) {
      const line = block.trim();
      if (line.length > 60 && line.length < 300 && /^[A-Za-z][\w ,.;'()-]+\.$/.test(line)) found.push(line);
      if (found.length === count) return found;
    }
  }
  return found;
}

// Installed documents that hold diagrams, with their diagram blocks.
function realDiagramDocs(): { path: string; text: string; count: number }[] {
  return packageMarkdownFiles({ docs: true })
    .map((path) => {
      const text = readFileSync(path, 'utf8');
      return { path, text, count: (text.match(/^ {0,3}```mermaid[ \t]*$/gm) ?? []).length };
    })
    .filter((doc) => doc.count > 0);
}

// A diagram written with the spacing and fences a converter would rewrite.
const flowchart =
  '```mermaid  \ngraph TD\n    A[Start] -->|go|  B{Choice}\n  B --> C[One]\n\tB --> D[Two]\n```';

// How each diagram in the surface stands: drawn (with its picture's size),
// failed (with its message) or still waiting.
function diagramStates(editor: EditorPage) {
  return editor.page.$$eval('.content .vlx-diagram', (hosts) =>
    hosts.map((host) => {
      const img = host.shadowRoot?.querySelector('img');
      const note = host.shadowRoot?.querySelector('[role="note"]');
      if (img) return { state: 'drawn', width: img.naturalWidth, src: img.src.length };
      if (note) return { state: 'failed', message: note.textContent ?? '' };
      return { state: 'waiting' };
    }),
  );
}

async function settled(editor: EditorPage, count: number): Promise<void> {
  await editor.page.waitForFunction(
    (count) => {
      const hosts = Array.from(document.querySelectorAll('.content .vlx-diagram'));
      return hosts.length === count && hosts.every((h) => h.shadowRoot?.querySelector('img, [role="note"]'));
    },
    count,
    { timeout: 45_000 },
  );
}

const blur = (editor: EditorPage) =>
  editor.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());

describe('diagrams in the Visual lens', () => {
  it(
    'draws the diagrams of real documents as pictures and keeps every byte',
    { timeout: 180_000 },
    async () => {
      const docs = realDiagramDocs();
      expect(docs.length).toBeGreaterThan(0);
      for (const doc of docs) {
        const editor = await openEditor(harness, [{ id: 'real', text: doc.text }]);
        try {
          await settled(editor, doc.count);
          const states = await diagramStates(editor);
          const drawn = states.filter((s) => s.state === 'drawn');
          // The renderer's own examples are drawn; none is left waiting.
          expect(drawn.length, doc.path).toBeGreaterThan(doc.count / 2);
          for (const each of drawn) expect(each.width, doc.path).toBeGreaterThan(20);
          // Until the surface is edited, nothing is written back.
          await editor.page.locator('.content').click({ position: { x: 2, y: 2 } });
          await blur(editor);
          await editor.page.waitForTimeout(300);
          expect(await editor.text(), doc.path).toBe(doc.text);
          expect(await editor.dirty()).toBe(false);
          expect(editor.scriptErrors(), doc.path).toEqual([]);
        } finally {
          await editor.close();
        }
      }
    },
  );

  it('draws in the colours of each page theme, and again when the theme changes', async () => {
    const editor = await openEditor(harness, [{ id: 't', text: `Before.\n\n${flowchart}\n\nAfter.\n` }], {
      theme: 'light',
    });
    try {
      await settled(editor, 1);
      const picture = () =>
        editor.page.$eval('.content .vlx-diagram', (h) => h.shadowRoot!.querySelector('img')!.src);
      const light = await picture();
      // Node fills of the light page's palette, then of the dark one's.
      expect(decodeURIComponent(light)).toContain('#efe2c4');
      await editor.page.evaluate(() => window.harness.store.getState().setDocTheme('dark'));
      await expect.poll(picture, { timeout: 20_000 }).not.toBe(light);
      const dark = decodeURIComponent(await picture());
      expect(dark).toContain('#2a2117');
      expect(dark).not.toContain('#efe2c4');
      expect(await editor.text()).toBe(`Before.\n\n${flowchart}\n\nAfter.\n`);
    } finally {
      await editor.close();
    }
  });

  it('shows a broken diagram, and one too large to draw, as its code with the reason', async () => {
    const broken = '```mermaid\ngraph TD\n  A --> B --> (((\n```';
    // Too many lines, and too many characters on few lines.
    const long =
      '```mermaid\ngraph LR\n' +
      Array.from({ length: 1100 }, (_, i) => `  n${i % 9}-->m`).join('\n') +
      '\n```';
    const wide = '```mermaid\ngraph LR\n  A["' + 'word '.repeat(4100) + '"] --> B\n```';
    const text = `Intro.\n\n${broken}\n\nMiddle.\n\n${long}\n\n${wide}\n\nEnd.\n`;
    const editor = await openEditor(harness, [{ id: 'b', text }]);
    try {
      await settled(editor, 3);
      const states = await diagramStates(editor);
      expect(states.map((s) => s.state)).toEqual(['failed', 'failed', 'failed']);
      expect(states[0].message).toMatch(/^Parse error on line 2:/);
      expect(states[1].message).toMatch(/more than 1,000 lines/);
      expect(states[2].message).toMatch(/longer than 20,000 characters/);
      // The code shows through the element's slot, with its own text.
      const shown = await editor.page.$$eval('.content .vlx-diagram', (hosts) =>
        hosts.map((h) => ({
          slot: !!h.shadowRoot!.querySelector('slot'),
          line: h.querySelector('code')!.textContent!.split('\n')[1].slice(0, 12),
          visible: (h.querySelector('pre') as HTMLElement).getBoundingClientRect().height > 0,
        })),
      );
      expect(shown).toEqual([
        { slot: true, line: '  A --> B --', visible: true },
        { slot: true, line: '  n0-->m', visible: true },
        { slot: true, line: '  A["word wo', visible: true },
      ]);
      await blur(editor);
      expect(await editor.text()).toBe(text);
      expect(editor.scriptErrors()).toEqual([]);
    } finally {
      await editor.close();
    }
  });
});

describe('editing beside and inside a diagram', () => {
  it.each([
    ['before', 0],
    ['after', 1],
  ])('typing in the paragraph %s a diagram changes only that paragraph', async (_where, i) => {
    const paragraphs = realParagraphs(2);
    expect(paragraphs).toHaveLength(2);
    const text = `${paragraphs[0]}\n\n${flowchart}\n\n${paragraphs[1]}\n`;
    const editor = await openEditor(harness, [{ id: 'f', text }]);
    try {
      await settled(editor, 1);
      await editor.page.evaluate((line) => {
        const paragraph = Array.from(document.querySelectorAll('.content p')).find(
          (p) => p.textContent === line,
        )!;
        const textNode = paragraph.lastChild!;
        (document.querySelector('.content') as HTMLElement).focus();
        document.getSelection()!.collapse(textNode, textNode.textContent!.length);
      }, paragraphs[i]);
      await editor.page.keyboard.type(' edited');
      await blur(editor);
      await expect.poll(() => editor.text(), { timeout: 5000 }).not.toBe(text);
      expect(await editor.text()).toBe(text.replace(paragraphs[i], paragraphs[i] + ' edited'));
      // The picture stays: the block was not drawn again from scratch.
      expect((await diagramStates(editor))[0].state).toBe('drawn');
    } finally {
      await editor.close();
    }
  });

  it('the source field changes the diagram and only the lines between its fences', async () => {
    const text = `Intro.\n\n${flowchart}\n\nEnd.\n`;
    const editor = await openEditor(harness, [{ id: 's', text }]);
    try {
      await settled(editor, 1);
      const before = await diagramStates(editor);
      await editor.page.click('.content .vlx-diagram');
      const field = editor.page.getByRole('textbox', { name: 'Diagram source' });
      await expect.poll(() => field.inputValue()).toBe(flowchart.split('\n').slice(1, -1).join('\n'));
      await field.press('Control+End');
      await field.press('Enter');
      await field.type('  D --> E[Three]');
      // Enter is a new line in a diagram's source; Ctrl+Enter applies.
      await field.press('Control+Enter');
      await expect.poll(() => field.count()).toBe(0);
      const edited = text.replace('B --> D[Two]\n', 'B --> D[Two]\n  D --> E[Three]\n');
      await expect.poll(() => editor.text(), { timeout: 5000 }).toBe(edited);
      await expect
        .poll(async () => (await diagramStates(editor))[0], { timeout: 20_000 })
        .not.toEqual(before[0]);
      expect((await diagramStates(editor))[0].state).toBe('drawn');

      // Esc leaves the source as it was.
      await editor.page.click('.content .vlx-diagram');
      await field.press('Control+End');
      await field.type('\n  E --> F');
      await field.press('Escape');
      await expect.poll(() => field.count()).toBe(0);
      expect(await editor.text()).toBe(edited);
    } finally {
      await editor.close();
    }
  });

  it('an edit in the Raw lens is drawn when the Visual lens shows again', async () => {
    const text = `Intro.\n\n${flowchart}\n`;
    const editor = await openEditor(harness, [{ id: 'r', text }]);
    try {
      await settled(editor, 1);
      const before = await diagramStates(editor);
      await editor.page.evaluate(() => window.harness.store.getState().setView('raw'));
      await editor.page.waitForSelector('#editor');
      await editor.page.fill('#editor', text.replace('C[One]', 'C[Uno] --> A'));
      await editor.page.evaluate(() => window.harness.store.getState().setView('visual'));
      await editor.page.waitForSelector('.content .vlx-diagram');
      // Drawn again, from the new source.
      await expect
        .poll(async () => (await diagramStates(editor))[0], { timeout: 20_000 })
        .toMatchObject({ state: 'drawn' });
      expect((await diagramStates(editor))[0]).not.toEqual(before[0]);
      expect(await editor.text()).toBe(text.replace('C[One]', 'C[Uno] --> A'));
    } finally {
      await editor.close();
    }
  });
});

describe('diagrams in print and export', () => {
  it('are pictures in the light colours; a broken one keeps its code and message', async () => {
    const editor = await openEditor(harness, [{ id: 'p', text: 'x' }]);
    try {
      const html = await editor.page.evaluate(() =>
        window.harness.renderDocument(
          '# Title\n\n```mermaid\nsequenceDiagram\n  Alice->>Bob: Hello\n```\n\n```mermaid\nnot a diagram\n```\n',
        ),
      );
      const box = await editor.page.evaluate((html) => {
        const template = document.createElement('template');
        template.innerHTML = html;
        const hosts = Array.from(template.content.querySelectorAll('.vlx-diagram'));
        return hosts.map((h) => ({
          img: h.querySelector('img')?.getAttribute('src')?.slice(0, 24) ?? null,
          code: h.querySelector('code')?.textContent ?? null,
          error: h.querySelector('.vlx-diagram-error')?.textContent ?? null,
          editable: h.hasAttribute('contenteditable'),
        }));
      }, html);
      expect(box[0]).toEqual({ img: 'data:image/svg+xml;chars', code: null, error: null, editable: false });
      expect(box[1].img).toBeNull();
      expect(box[1].code).toBe('not a diagram\n');
      expect(box[1].error).toMatch(/\S/);
      const svg = decodeURIComponent(html.match(/src="data:image\/svg\+xml;charset=utf-8,([^"]+)"/)![1]);
      // Drawn on the light page, with the labels as text.
      expect(svg).toContain('#efe2c4');
      expect(svg).toMatch(/<text[^>]*>(<tspan[^>]*>)*Alice/);
      expect(svg).not.toMatch(/<script|foreignObject|javascript:/i);
    } finally {
      await editor.close();
    }
  });
});
