// A click in the margin beside a block leaves the caret in text: in the cell
// of the row beside the click, or in the nearest block with text beside a
// rule or a diagram, never between the blocks (where typing made a loose line
// and one engine drew the caret as a bar down the column's edge).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHarness, withEditor, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

const fixture = [
  '# Blocks',
  '',
  'Before the table, a paragraph of plain words.',
  '',
  '| Name | Kind |',
  '| ---- | ---- |',
  '| alpha | first |',
  '| beta | second |',
  '',
  'Between the table and the rule.',
  '',
  '---',
  '',
  'After the rule.',
  '',
  '```mermaid',
  'flowchart LR',
  '  A --> B',
  '```',
  '',
  'After the diagram.',
  '',
].join('\n');

interface Caret {
  // The anchor's node name, and the nearest element around it with its text.
  node: string;
  block: string;
  text: string;
  collapsed: boolean;
}

// Where the caret is after a click at the surface's left padding, level with
// the middle of `target` (a selector, and which of its matches).
async function clickBeside(page: Page, target: string, index = 0): Promise<Caret> {
  const point = await page.evaluate(
    ({ target, index }) => {
      const element = document.querySelectorAll(target)[index] as HTMLElement;
      element.scrollIntoView({ block: 'center' });
      const surface = document.querySelector('.reader')!.getBoundingClientRect();
      const rect = element.getBoundingClientRect();
      return { x: surface.left + 6, y: rect.top + rect.height / 2 };
    },
    { target, index },
  );
  await page.mouse.click(point.x, point.y);
  return page.evaluate(() => {
    const selection = document.getSelection()!;
    const anchor = selection.anchorNode!;
    const element = anchor instanceof Element ? anchor : anchor.parentElement!;
    const block = element.closest('p,h1,h2,h3,h4,h5,h6,li,td,th,pre,table,tr,tbody,thead,.reader')!;
    return {
      node: anchor.nodeName,
      block: block === document.querySelector('.reader') ? 'surface' : block.nodeName,
      text: (block.textContent ?? '').trim().slice(0, 40),
      collapsed: selection.isCollapsed,
    };
  });
}

describe('a click in the margin beside a block', () => {
  it.each([
    ['the header row', 'table tr', 0, { block: 'TH', text: 'Name' }],
    ['a body row', 'table tr', 1, { block: 'TD', text: 'alpha' }],
    ['the last row', 'table tr', 2, { block: 'TD', text: 'beta' }],
    ['a rule', '.reader > hr', 0, { block: 'P' }],
    ['a diagram', '.reader .vlx-diagram', 0, { block: 'P' }],
  ])('beside %s puts the caret in text', async (_name, target, index, want) => {
    await withEditor(harness, fixture, async ({ page }) => {
      await page.waitForSelector('.reader .vlx-diagram');
      const caret = await clickBeside(page, target, index);
      expect(caret).toMatchObject({ collapsed: true, node: '#text', ...want });
      // Beside a rule or a diagram: the paragraph on one side of it.
      if (want.block === 'P')
        expect(caret.text).toMatch(/^(Between the table|After the rule|After the diagram)/);
    });
  });

  it('in a long document, whose blocks sit in sheets, beside a table row puts the caret in that row', async () => {
    const paragraphs = (from: number) =>
      Array.from({ length: 300 }, (_, i) => `Paragraph ${from + i} of a long document.`).join('\n\n');
    const long = `${paragraphs(0)}\n\n| Name | Kind |\n| --- | --- |\n| gamma | third |\n\n${paragraphs(300)}\n`;
    await withEditor(harness, long, async ({ page }) => {
      await page.waitForSelector('.reader.long > .sheet table');
      const caret = await clickBeside(page, 'table tr', 1);
      expect(caret).toMatchObject({ collapsed: true, node: '#text', block: 'TD', text: 'gamma' });
    });
  });

  it('beside a table row, a typed letter goes into that row', async () => {
    await withEditor(harness, fixture, async (editor) => {
      const { page } = editor;
      await clickBeside(page, 'table tr', 2);
      await page.keyboard.type('Q');
      await expect.poll(() => editor.text()).not.toBe(fixture);
      const lines = (await editor.text()).split('\n');
      const before = fixture.split('\n');
      // One line changed, and it is the row's.
      const changed = lines.filter((line, i) => line !== before[i]);
      expect(lines.length).toBe(before.length);
      expect(changed).toHaveLength(1);
      expect(changed[0]).toMatch(/^\|.*beta.*\|.*second.*\|$/);
      expect(changed[0]).toContain('Q');
    });
  });
});

// Real READMEs nobody here wrote, with tables and rules of their own.
const readme = (pkg: string) =>
  readFileSync(join(import.meta.dirname, '../../node_modules', pkg, 'README.md'), 'utf8');

describe.each([
  ['turndown', () => readme('turndown')],
  ['dompurify', () => readme('dompurify')],
  ['highlight.js', () => readme('highlight.js')],
])('in the %s README', (_name, read) => {
  it('a click beside each table and rule leaves the caret in text', async () => {
    const text = read();
    await withEditor(harness, text, async ({ page }) => {
      await page.waitForSelector('.reader h1, .reader h2');
      const targets = await page.evaluate(() =>
        Array.from(document.querySelectorAll('.reader > table, .reader > hr, .reader > .sheet > table'))
          .slice(0, 8)
          .map((element) => Array.from(document.querySelectorAll('table, hr')).indexOf(element)),
      );
      expect(targets.length).toBeGreaterThan(0);
      for (const index of targets) {
        const caret = await clickBeside(page, 'table, hr', index);
        expect(caret.node, JSON.stringify(caret)).toBe('#text');
        expect(['surface', 'TABLE', 'TBODY', 'THEAD', 'TR']).not.toContain(caret.block);
      }
    });
  });
});

describe('Ctrl+Home and Ctrl+End', () => {
  const framed =
    '---\ntitle: Notes\n---\n\n# Notes\n\nFirst paragraph.\n\nLast paragraph.\n\n```mermaid\nflowchart LR\n  A --> B\n```\n';

  it('reach the first and last text past front matter and a diagram at the edges', async () => {
    await withEditor(harness, framed, async ({ page }) => {
      await page.waitForSelector('.reader .vlx-diagram');
      const caretText = () =>
        page.evaluate(() => {
          const selection = document.getSelection()!;
          const anchor = selection.anchorNode!;
          return `${anchor.nodeName}:${(anchor.textContent ?? '').slice(0, 20)}@${selection.anchorOffset}`;
        });
      await page.click('.reader p');
      await page.keyboard.press('Control+End');
      expect(await caretText()).toBe('#text:Last paragraph.@15');
      await page.keyboard.press('Control+Home');
      expect(await caretText()).toBe('#text:Notes@0');
    });
  });
});
