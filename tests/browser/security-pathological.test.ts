// Pathological Markdown through the real renderer in Chromium: deep nesting,
// long runs of delimiters and a very wide table. Each must finish and leave
// the page responsive; the timeouts only detect a hang.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, startHarness, type Harness } from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

const run = 100_000;
const cases: [string, string][] = [
  ['nested quotes', '>'.repeat(1_000) + ' deep\n'],
  [
    'nested quotes on lines',
    Array.from({ length: 500 }, (_, i) => '>'.repeat(i + 1) + ' q').join('\n') + '\n',
  ],
  ['nested lists', Array.from({ length: 500 }, (_, i) => '  '.repeat(i) + '- item').join('\n') + '\n'],
  [
    'nested ordered lists',
    Array.from({ length: 500 }, (_, i) => '   '.repeat(i) + '1. item').join('\n') + '\n',
  ],
  ['asterisks', '*'.repeat(run) + '\n'],
  ['alternating emphasis', '*a _'.repeat(25_000) + '\n'],
  ['underscores', '_'.repeat(run) + '\n'],
  ['open brackets', '['.repeat(run) + '\n'],
  ['brackets and parentheses', '[a]('.repeat(run / 4) + '\n'],
  ['less-than signs', '<'.repeat(run) + '\n'],
  ['unclosed tags', '<a '.repeat(run / 3) + '\n'],
  ['backticks', '`'.repeat(run) + '\n'],
  [
    'backtick runs of growing length',
    Array.from({ length: 400 }, (_, i) => '`'.repeat(i + 1) + 'x').join(' ') + '\n',
  ],
  ['exclamation images', '!['.repeat(run / 2) + '\n'],
  ['entities', '&#'.repeat(run / 2) + '\n'],
  [
    'a table with 5,000 columns',
    ['|' + ' h |'.repeat(5_000), '|' + '---|'.repeat(5_000), '|' + ' c |'.repeat(5_000)].join('\n') + '\n',
  ],
  [
    'a table with 5,000 header cells and many rows',
    ['|' + 'h|'.repeat(5_000), '|' + '-|'.repeat(5_000)].join('\n') + '\n|x|\n'.repeat(20),
  ],
];

describe('pathological Markdown', () => {
  it('every case renders, fills the Visual surface and leaves the page responsive', async () => {
    const editor = await openEditor(harness, [{ id: 'd1', text: 'Start.\n' }]);
    try {
      const { page } = editor;
      for (const [name, text] of cases) {
        const length = await page.evaluate((text) => {
          try {
            return window.harness.renderMarkdown(text).length;
          } catch (err) {
            return String(err).slice(0, 80);
          }
        }, text);
        expect(typeof length === 'number' && length > 0 ? 'rendered' : length, name).toBe('rendered');
        // The same text in the Visual surface, through the store.
        await page.evaluate(
          ({ name, text }) => {
            const s = window.harness.store.getState();
            s.addSource(
              [
                {
                  id: name,
                  name: 'p.md',
                  path: name + '.md',
                  group: '',
                  text,
                  dirty: false,
                  origin: { kind: 'none' },
                },
              ],
              name,
            );
            s.openDoc(name);
          },
          { name, text },
        );
        await page.waitForFunction(
          (name) =>
            window.harness.store.getState().activeId === name &&
            !!document.querySelector<HTMLElement>('.content'),
          name,
          { timeout: 120_000 },
        );
        // A responsive page answers a frame promptly after the work.
        expect(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(1)))), name).toBe(
          1,
        );
      }
      expect(editor.scriptErrors()).toEqual([]);
    } finally {
      await editor.close();
    }
  }, 600_000);

  // Quotes nested 10,000 deep used to overflow the call stack inside the
  // Markdown lexer (RangeError), so the document could not be shown at all.
  it('quotes nested 10,000 deep render and show', async () => {
    const editor = await openEditor(harness, [{ id: 'deep', text: '>'.repeat(10_000) + ' deep\n' }]);
    try {
      const { page } = editor;
      const rendered = await page.evaluate(() => {
        try {
          return window.harness.renderMarkdown('>'.repeat(10_000) + ' deep\n').includes('deep');
        } catch (err) {
          return String(err);
        }
      });
      expect(rendered).toBe(true);
      expect(await page.locator('.content').textContent()).toContain('deep');
      expect(editor.scriptErrors()).toEqual([]);
    } finally {
      await editor.close();
    }
  });

  // A 100,000-character paragraph of unmatched "*" and "_" openers used to
  // take minutes in the inline lexer (its cost grew with the square of the
  // run); the timeout here only detects that hang. In the Visual surface too.
  it('a long run of alternating emphasis openers renders without a hang', async () => {
    const text = '*a _'.repeat(25_000) + '\n';
    const editor = await openEditor(harness, [{ id: 'd1', text }]);
    try {
      const { page } = editor;
      const length = await page.evaluate((text) => window.harness.renderMarkdown(text).length, text);
      expect(length).toBeGreaterThan(text.length);
      expect(await page.locator('.content p').textContent()).toBe(text.trimEnd());
      expect(await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(1))))).toBe(1);
      expect(editor.scriptErrors()).toEqual([]);
    } finally {
      await editor.close();
    }
  }, 30_000);
});
