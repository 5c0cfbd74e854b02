// Word tables through import, from real .docx files made with the docx
// package: a table a GFM table can hold becomes one; any other stays whole as
// HTML; the imported text ends with one line break.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Document, Packer, Paragraph, Table, TableCell, TableRow, TextRun } from 'docx';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium } from '../support/browser';
import { buildHarness, openHarness, type Harness } from './files-harness-build';

let harness: Harness;
let browser: Browser;
let disk: string;

const cell = (text: string | Paragraph[], options: { columnSpan?: number; rowSpan?: number } = {}) =>
  new TableCell({ children: typeof text === 'string' ? [new Paragraph(text)] : text, ...options });
const row = (cells: TableCell[], header = false) =>
  new TableRow({ children: cells, ...(header ? { tableHeader: true } : {}) });

function wordFile(table: Table): Promise<Buffer> {
  const doc = new Document({
    sections: [{ children: [new Paragraph('Before the table.'), table, new Paragraph('After the table.')] }],
  });
  return Packer.toBuffer(doc);
}

const cases: Array<{ name: string; table: () => Table; expected: RegExp }> = [
  {
    name: 'header row, plain cells',
    table: () =>
      new Table({
        rows: [
          row([cell('Region'), cell('Sales')], true),
          row([
            cell('North'),
            cell([new Paragraph({ children: [new TextRun({ text: '4|2', bold: true })] })]),
          ]),
          row([cell('South'), cell('')]),
        ],
      }),
    expected: /^\| Region \| Sales \|\n\| --- \| --- \|\n\| North \| \*\*4\\\|2\*\* \|\n\| South \| {2}\|$/m,
  },
  {
    name: 'merged cells',
    table: () =>
      new Table({
        rows: [row([cell('Head'), cell('Head 2')], true), row([cell('wide', { columnSpan: 2 })])],
      }),
    expected: /^<table><thead><tr><th><p>Head<\/p><\/th>.*colspan="2".*<\/table>$/m,
  },
  {
    name: 'two header rows',
    table: () =>
      new Table({
        rows: [
          row([cell('A'), cell('B')], true),
          row([cell('a'), cell('b')], true),
          row([cell('1'), cell('2')]),
        ],
      }),
    expected: /^<table><thead><tr><th><p>A<\/p><\/th>.*<\/table>$/m,
  },
  {
    name: 'no header row',
    table: () =>
      new Table({ rows: [row([cell('Region'), cell('Sales')]), row([cell('North'), cell('42')])] }),
    expected: /^<table><tbody><tr><td><p>Region<\/p><\/td><td><p>Sales<\/p><\/td><\/tr>.*<\/table>$/m,
  },
  {
    name: 'two paragraphs in a cell',
    table: () =>
      new Table({
        rows: [
          row([cell('Step'), cell('Note')], true),
          row([cell('one'), cell([new Paragraph('first line'), new Paragraph('second line')])]),
        ],
      }),
    expected: /^<table>.*<p>first line<\/p><p>second line<\/p>.*<\/table>$/m,
  },
];

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-docx-'));
  for (const [i, c] of cases.entries()) await writeFile(join(disk, `t${i}.docx`), await wordFile(c.table()));
  await writeFile(join(disk, 'page.html'), '<h2>Title</h2><p>Text</p>\n\n\n');
  [harness, browser] = await Promise.all([buildHarness(), launchChromium()]);
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
  await rm(disk, { recursive: true, force: true });
});

async function imported(page: Page, name: string): Promise<string> {
  await page.setInputFiles('#importInput', join(disk, name));
  await page.waitForFunction(() => window.ws.store.getState().files.length > 0);
  return page.evaluate(() => window.ws.store.getState().files[0].text);
}

describe('Word tables on import', () => {
  it.each(cases.map((c, i) => ({ ...c, file: `t${i}.docx` })))('$name', async ({ file, expected }) => {
    const { page, context, watched } = await openHarness(browser, harness);
    const text = await imported(page, file);
    expect(text).toMatch(expected);
    // The table is a block of its own between the paragraphs around it.
    expect(text).toMatch(/^Before the table\.\n\n[|<][^]*[|>]\n\nAfter the table\.\n$/);
    expect(watched.errors).toEqual([]);
    await context.close();
  });

  it('an imported HTML page ends with one line break', async () => {
    const { page, context } = await openHarness(browser, harness);
    expect(await imported(page, 'page.html')).toBe('## Title\n\nText\n');
    await context.close();
  });
});
