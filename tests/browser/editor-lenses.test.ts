// The two lenses on one real document: each shows in a container of its own,
// so switching never leaves the other lens's nodes behind in the stage.
import { readFileSync } from 'node:fs';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { packageMarkdownFiles, root } from '../harness/corpus';
import { openEditor, startHarness, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

// A README with headings and code blocks, picked from the installed packages.
function realDocument(): { path: string; text: string } {
  for (const path of packageMarkdownFiles({ docs: false })) {
    const text = readFileSync(path, 'utf8');
    if (text.length > 8_000 && text.length < 60_000 && /^#{1,3} /m.test(text) && text.includes('\n```'))
      return { path, text };
  }
  throw new Error('no README with headings and code blocks under node_modules');
}

// What the stage holds: its children's classes, rendered blocks anywhere in it
// outside the Raw editor, and where the Raw editor starts below the stage top.
const stageContents = () => {
  const stage = document.querySelector('.stage')!;
  const editor = document.getElementById('editor');
  const rendered = Array.from(stage.querySelectorAll('h1, h2, h3, pre, table, blockquote, ul, ol, p')).filter(
    (node) => !editor?.contains(node),
  ).length;
  return {
    children: Array.from(stage.children).map((child) => child.className),
    rendered,
    readers: stage.querySelectorAll('.reader').length,
    editorTop: editor ? editor.getBoundingClientRect().top - stage.getBoundingClientRect().top : null,
  };
};

describe('switching lenses', () => {
  it('Raw shows only the editor at the top of the stage, and Visual one rendering again', async () => {
    const doc = realDocument();
    const shots = join(root, 'test-results');
    mkdirSync(shots, { recursive: true });
    for (const theme of ['light', 'dark'] as const) {
      const editor = await openEditor(harness, [{ id: 'real', text: doc.text }], { theme });
      const { page } = editor;
      try {
        await page.waitForFunction(() => !document.querySelector('.content')?.hasAttribute('aria-busy'));
        const visual = await page.evaluate(stageContents);
        expect(visual.readers, doc.path).toBe(1);
        expect(visual.rendered).toBeGreaterThan(5);

        await page.evaluate(() => window.harness.store.getState().setView('raw'));
        await page.waitForSelector('#editor');
        const raw = await page.evaluate(stageContents);
        expect(raw, doc.path).toMatchObject({ children: ['content editorwrap'], rendered: 0, readers: 0 });
        expect(raw.editorTop).toBeGreaterThanOrEqual(0);
        expect(raw.editorTop).toBeLessThan(80);
        await page.screenshot({ path: join(shots, `editor-lenses-raw-${theme}.png`) });

        await page.evaluate(() => window.harness.store.getState().setView('visual'));
        await page.waitForFunction(() => !document.querySelector('.content')?.hasAttribute('aria-busy'));
        const back = await page.evaluate(stageContents);
        expect(back, doc.path).toEqual({ ...visual, editorTop: null });
        await page.screenshot({ path: join(shots, `editor-lenses-visual-${theme}.png`) });
        expect(await editor.text()).toBe(doc.text);
        expect(editor.scriptErrors()).toEqual([]);
      } finally {
        await editor.close();
      }
    }
  });
});
