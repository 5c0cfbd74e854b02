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

// Plain paragraphs of real prose from the installed packages' READMEs: one
// line each, no Markdown characters, so the paragraph's source is its text.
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

describe('fidelity beside formulas, notes, front matter and code', () => {
  // Each construct, then a real paragraph the test edits; the constructs are
  // written in the forms a renderer would rewrite if it converted them.
  const constructs: Array<[name: string, source: string]> = [
    ['front matter', '---\ntitle:  "Odd   spacing"\nlist: [a,b]\n---'],
    ['display formula', '$$\n\\int_0^1 x^2\\,dx \\quad \\text{and}\\;\\; \\frac{a}{b}\n$$'],
    ['inline formula', 'Inline $a_{i}^{2} \\le \\sqrt[3]{x}$ and $5 or $10 prices.'],
    ['footnote', 'A claim[^n1] stands.\n\n[^n1]:   A note _with_ emphasis\n    and a second line.'],
    ['code block', '~~~~ts title="x.ts"\nconst a = b --> c;   \n\tindented\n~~~~'],
    ['one-line display formula', '$$ \\sum_{k=1}^n k $$'],
  ];

  function compose(paragraphs: string[]): string {
    return constructs.map(([, source], i) => `${source}\n\n${paragraphs[i]}\n`).join('\n');
  }

  it('an untouched document keeps every byte once its libraries have arrived', async () => {
    const paragraphs = realParagraphs(constructs.length);
    expect(paragraphs).toHaveLength(constructs.length);
    const text = compose(paragraphs);
    const page = await openEditor(harness, [{ id: 'f1', text }]);
    try {
      // Formulas typeset and code coloured, then the surface loses the focus.
      await page.page.waitForFunction(() =>
        document.querySelector('.vlx-math')?.shadowRoot?.querySelector('.katex'),
      );
      await page.page.locator('.content').click({ position: { x: 2, y: 2 } });
      await page.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await page.page.waitForTimeout(400);
      expect(await page.text()).toBe(text);
      expect(await page.dirty()).toBe(false);
    } finally {
      await page.close();
    }
  });

  it('a document opened after the typesetter has arrived is typeset at once and keeps every byte', async () => {
    const [first, second] = realParagraphs(2);
    const docs = [
      { id: 'm1', text: `${first}\n\n$$\n\\frac{1}{2}\n$$\n` },
      { id: 'm2', text: `${second} $x^{2}$ and\n\n$$ \\sqrt{y} $$\n` },
    ];
    const page = await openEditor(harness, docs);
    try {
      await page.page.waitForFunction(() =>
        document.querySelector('.vlx-math')?.shadowRoot?.querySelector('.katex'),
      );
      await page.page.evaluate(() => window.harness.store.getState().openDoc('m2'));
      await page.page.waitForFunction(
        () =>
          Array.from(document.querySelectorAll('.content .vlx-math')).filter((m) =>
            m.shadowRoot?.querySelector('.katex'),
          ).length === 2,
      );
      await page.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      expect(await page.text('m2')).toBe(docs[1].text);
      expect(page.scriptErrors()).toEqual([]);
    } finally {
      await page.close();
    }
  });

  it('typing in a paragraph that holds formulas and a note mark gives back their exact source', async () => {
    const [prose] = realParagraphs(1);
    const line = `${prose} See $\\int_0^1 x^2\\,dx$ and $$\\frac{a}{b}$$ too[^n1].`;
    const text = `${line}\n\n[^n1]: Note.\n`;
    const page = await openEditor(harness, [{ id: 'f3', text }]);
    try {
      await page.page.waitForFunction(() =>
        document.querySelector('.vlx-math')?.shadowRoot?.querySelector('.katex'),
      );
      await page.page.evaluate(() => {
        const first = document.querySelector('.content p')!.firstChild!;
        (document.querySelector('.content') as HTMLElement).focus();
        document.getSelection()!.collapse(first, 0);
      });
      await page.page.keyboard.type('Now ');
      await page.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await expect.poll(() => page.text(), { timeout: 5000 }).toBe('Now ' + text);
    } finally {
      await page.close();
    }
  });

  it.each(constructs.map(([name], i) => [name, i]))(
    'typing in the paragraph after the %s changes only that paragraph',
    async (_name, i) => {
      const paragraphs = realParagraphs(constructs.length);
      const text = compose(paragraphs);
      const page = await openEditor(harness, [{ id: 'f2', text }]);
      try {
        await page.page.waitForFunction(() =>
          document.querySelector('.vlx-math')?.shadowRoot?.querySelector('.katex'),
        );
        // The caret at the end of the paragraph, then real keys.
        await page.page.evaluate((line) => {
          const paragraph = Array.from(document.querySelectorAll('.content p')).find(
            (p) => p.textContent === line,
          )!;
          const textNode = paragraph.lastChild!;
          (document.querySelector('.content') as HTMLElement).focus();
          document.getSelection()!.collapse(textNode, textNode.textContent!.length);
        }, paragraphs[i]);
        await page.page.keyboard.type(' edited');
        await page.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        await expect.poll(() => page.text(), { timeout: 5000 }).not.toBe(text);
        expect(await page.text()).toBe(text.replace(paragraphs[i], paragraphs[i] + ' edited'));
      } finally {
        await page.close();
      }
    },
  );
});
