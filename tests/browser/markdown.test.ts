// The conversion cases again in Chromium: the sanitiser and turndown work on
// the DOM they run in, and the desktop host runs a browser engine, not jsdom.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openEditor, startHarness, type EditorPage, type Harness } from '../harness/page';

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

describe('conversions in Chromium', () => {
  it('renderMarkdown gives the expected shapes', async () => {
    const results = await editor.page.evaluate(() => window.harness.evaluateRenderCases());
    for (const c of results)
      expect({ name: c.name, value: c.actual }).toEqual({ name: c.name, value: c.expected });
  });

  it('toMarkdown writes the expected Markdown', async () => {
    const results = await editor.page.evaluate(() => window.harness.evaluateWriteCases());
    for (const c of results)
      expect({ name: c.name, value: c.actual }).toEqual({ name: c.name, value: c.expected });
  });

  it('round trips keep what they render', async () => {
    const results = await editor.page.evaluate(() => window.harness.evaluateRoundTrips());
    for (const c of results)
      expect({ name: c.name, value: c.actual }).toEqual({ name: c.name, value: c.expected });
    expect(editor.scriptErrors()).toEqual([]);
  });
});
