// Fidelity of Visual write-back over real Markdown: the README and docs files
// that installed packages ship, and the CommonMark reference text cut into one
// document per chapter (front matter, tabs, HTML blocks and odd constructs
// that package READMEs rarely have). For each file and each edit shape, one block
// chosen at random is edited with the browser's own editing; the source
// outside the edited blocks must come back byte for byte, and the new source
// must show the same text as the surface.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, startHarness, type EditorPage, type Harness } from '../harness/page';
import type { EditShape, Trial } from '../harness/fidelity';
import { packageMarkdownFiles, referenceText, referenceTextPath, root } from '../harness/corpus';

interface Doc {
  name: string;
  text: string;
}

// The reference text split before each second-level heading; the first piece
// keeps the YAML front matter.
function referenceChapters(): Doc[] {
  const text = referenceText();
  const starts = [0];
  let offset = 0;
  let inExample = false;
  for (const line of text.split('\n')) {
    // Example blocks are fenced by 32 backticks and hold headings of their own.
    if (/^`{32}/.test(line)) inExample = !inExample;
    else if (!inExample && offset > 0 && line.startsWith('## ')) starts.push(offset);
    offset += line.length + 1;
  }
  return starts.map((start, i) => ({
    name: `${relative(root, referenceTextPath)}#${i}`,
    text: text.slice(start, starts[i + 1] ?? text.length),
  }));
}

function corpus(): Doc[] {
  const files = packageMarkdownFiles({ docs: true }).map((path) => ({
    name: relative(root, path),
    text: readFileSync(path, 'utf8'),
  }));
  return [...files, ...referenceChapters()];
}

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

describe('fidelity over real Markdown', () => {
  it('keeps every byte outside the edited blocks', { timeout: 600_000 }, async () => {
    const files = corpus();
    expect(files.length).toBeGreaterThanOrEqual(200);
    const shapes: EditShape[] = ['type', 'bold', 'split', 'merge'];
    const failures: Array<{ file: string; shape: EditShape } & Trial> = [];
    let trials = 0;
    let kept = 0;
    let outside = 0;
    let preserved = 0;
    let sameText = 0;
    for (const [i, { name, text }] of files.entries()) {
      // Two edit shapes a file by default; VELDRANE_FIDELITY=full tries all four.
      const tried =
        process.env.VELDRANE_FIDELITY === 'full' ? shapes : shapes.slice((i % 2) * 2, (i % 2) * 2 + 2);
      for (const shape of tried) {
        const trial = await editor.page.evaluate(
          ({ text, shape, seed }) => window.harness.fidelityTrial(text, shape, seed),
          { text, shape, seed: i * 7 + shape.length },
        );
        if (trial.skipped) continue;
        trials++;
        outside += trial.outside;
        kept += trial.kept;
        if (trial.ok) preserved++;
        if (trial.sameText) sameText++;
        if (!trial.ok || !trial.sameText) failures.push({ file: name, shape, ...trial });
      }
    }
    const report = {
      files: files.length,
      trials,
      preservedShare: preserved / trials,
      bytesOutside: outside,
      bytesKept: kept,
      sameTextShare: sameText / trials,
      failures,
    };
    mkdirSync(join(root, 'test-results'), { recursive: true });
    writeFileSync(join(root, 'test-results/fidelity.json'), JSON.stringify(report, null, 2));
    console.log(
      `fidelity: ${files.length} files, ${trials} edits, outside bytes kept ${kept}/${outside}, ` +
        `edits kept inside their blocks ${preserved}/${trials}, same text shown ${sameText}/${trials}`,
    );
    expect(failures.filter((f) => !f.ok)).toEqual([]);
  });
});
