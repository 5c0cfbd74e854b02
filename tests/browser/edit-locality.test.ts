// An edit in the Visual lens changes only what was typed, over real Markdown:
// the README and docs files that installed packages ship and the CommonMark
// reference text by chapter. In each file, one word after another is typed
// onto, deleted or made bold in a paragraph, a list item, a table cell and a
// quote, with Chromium's own editing; after each write-back the source must
// differ from the one before only at that word.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, startHarness, type EditorPage, type Harness } from '../harness/page';
import type { WordFault } from '../harness/word-edit';
import { packageMarkdownFiles, referenceText, root } from '../harness/corpus';

let harness: Harness;
let editor: EditorPage;

beforeAll(async () => {
  harness = await startHarness();
  editor = await openEditor(harness, [{ id: 'd1', text: '' }]);
});

afterAll(async () => {
  await editor?.close();
  await harness?.close();
});

function corpus(): Array<{ name: string; text: string }> {
  const files = packageMarkdownFiles({ docs: true }).map((path) => ({
    name: relative(root, path),
    text: readFileSync(path, 'utf8'),
  }));
  const reference = referenceText()
    .split(/\n(?=## )/)
    .map((text, i) => ({ name: `CommonMark reference text, chapter ${i}`, text }));
  return [...files, ...reference];
}

describe('an edit changes only what was typed', () => {
  it('typing, deleting and bolding a word in real documents', { timeout: 900_000 }, async () => {
    const files = corpus();
    expect(files.length).toBeGreaterThanOrEqual(200);
    const faults: Array<WordFault & { file: string }> = [];
    let tried = 0;
    for (const [i, { name, text }] of files.entries()) {
      const run = await editor.page.evaluate(({ text, seed }) => window.harness.wordEdits(text, seed), {
        text,
        seed: i * 13 + 1,
      });
      tried += run.tried;
      faults.push(...run.faults.map((fault) => ({ file: name, ...fault })));
    }
    mkdirSync(join(root, 'test-results'), { recursive: true });
    writeFileSync(join(root, 'test-results/edit-locality.json'), JSON.stringify(faults, null, 2));
    console.log(
      `word edits: ${files.length} files, ${tried} edits, ${faults.length} changed more than the word`,
    );
    expect(faults).toEqual([]);
  });
});
