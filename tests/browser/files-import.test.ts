// Import of real Word, HTML and text files, and the exports, in Chromium.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Document, HeadingLevel, Packer, Paragraph, Table, TableCell, TableRow, TextRun } from 'docx';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from '../support/browser';
import { buildHarness, openHarness, type Harness, type HarnessPage } from './files-harness-build';

let harness: Harness;
let browser: Browser;
let open: HarnessPage | null = null;
let disk: string;

function cell(text: string) {
  return new TableCell({ children: [new Paragraph(text)] });
}

async function makeReport(): Promise<Buffer> {
  const doc = new Document({
    sections: [
      {
        children: [
          new Paragraph({ text: 'Quarterly report', heading: HeadingLevel.HEADING_1 }),
          new Paragraph({
            children: [new TextRun('Revenue grew '), new TextRun({ text: 'strongly', bold: true })],
          }),
          new Paragraph({ text: 'First point', bullet: { level: 0 } }),
          new Paragraph({ text: 'Second point', bullet: { level: 0 } }),
          new Table({
            rows: [
              new TableRow({ children: [cell('Region'), cell('Sales')] }),
              new TableRow({ children: [cell('North'), cell('42')] }),
            ],
          }),
        ],
      },
    ],
  });
  return Packer.toBuffer(doc);
}

beforeAll(async () => {
  disk = await mkdtemp(join(tmpdir(), 'veldrane-import-'));
  const files: Record<string, string | Buffer> = {
    'report.docx': await makeReport(),
    'page.html': '<h2>Title</h2><p>Some <em>text</em> and a <a href="https://example.org/">link</a>.</p>',
    'notes.txt': 'plain\r\ntext\r\n',
    'SHOUT.MD': '# Loud',
    'paper.pdf': '%PDF-1.4',
    README: 'no extension',
    'broken.docx': 'this is not a zip file',
  };
  for (const [name, content] of Object.entries(files)) await writeFile(join(disk, name), content);
  [harness, browser] = await Promise.all([buildHarness(), launchChromium()]);
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
  await rm(disk, { recursive: true, force: true });
});

afterEach(async () => {
  if (open) expect(open.watched.errors).toEqual([]);
  await open?.context.close();
  open = null;
});

async function start(): Promise<Page> {
  open = await openHarness(browser, harness);
  return open.page;
}

const docs = (page: Page) =>
  page.evaluate(() =>
    window.ws.store.getState().files.map((d) => ({
      id: d.id,
      name: d.name,
      path: d.path,
      group: d.group,
      text: d.text,
      dirty: d.dirty,
    })),
  );
const toast = (page: Page) => page.evaluate(() => window.ws.store.getState().toast?.msg ?? null);

async function importFrom(page: Page, names: string[]) {
  await page.evaluate(() => delete (window as unknown as { lastInput?: string }).lastInput);
  await page.setInputFiles(
    '#importInput',
    names.map((n) => join(disk, n)),
  );
  await page.waitForFunction(() => (window as unknown as { lastInput?: string }).lastInput === 'importInput');
}

describe('import', () => {
  it('converts a Word file and an HTML page into dirty Markdown copies and opens the first', async () => {
    const page = await start();
    const scripts: string[] = [];
    page.on('request', (r) => {
      if (r.resourceType() === 'script') scripts.push(r.url());
    });
    await importFrom(page, ['report.docx', 'page.html']);
    const list = await docs(page);
    const report = list.find((d) => d.name === 'report.md')!;
    const html = list.find((d) => d.name === 'page.md')!;
    expect(report).toMatchObject({
      name: 'report.md',
      group: 'Imported',
      dirty: true,
      path: `report-${report.id}.md`,
    });
    expect(report.text).toContain('# Quarterly report');
    expect(report.text).toContain('Revenue grew **strongly**');
    expect(report.text).toMatch(/^- +First point$/m);
    expect(report.text).toMatch(/^- +Second point$/m);
    expect(report.text).toContain('North');
    // Word tables have no heading row, so the table stays HTML rather than losing its first row.
    expect(report.text).toContain('<table><tbody><tr><td><p>Region</p></td><td><p>Sales</p></td></tr>');
    expect(html).toMatchObject({ name: 'page.md', dirty: true });
    expect(html.text).toContain('## Title');
    expect(html.text).toContain('[link](https://example.org/)');
    expect(await page.evaluate(() => window.ws.store.getState().activeId)).toBe(report.id);
    expect(await toast(page)).toBe('Imported 2 files as Markdown');
    // The Word converter is a chunk of its own, fetched only now, at the first .docx import
    // (beside the Markdown converter, which is not loaded at start either).
    const bodies = await page.evaluate(
      (urls) => Promise.all(urls.map(async (u) => (await fetch(u)).text())),
      scripts,
    );
    expect(bodies.filter((b) => b.includes('officeDocument'))).toHaveLength(1);
  });

  it('takes text and Markdown as they are; the same file twice gives two documents', async () => {
    const page = await start();
    await importFrom(page, ['notes.txt', 'SHOUT.MD', 'notes.txt']);
    const list = await docs(page);
    expect(list.map((d) => [d.name, d.text])).toEqual([
      ['notes.md', 'plain\r\ntext\r\n'],
      ['notes.md', 'plain\r\ntext\r\n'],
      ['SHOUT.md', '# Loud'],
    ]);
    expect(new Set(list.map((d) => d.path)).size).toBe(3);
    expect(await toast(page)).toBe('Imported 3 files as Markdown');
  });

  it.each([
    { names: ['paper.pdf'], notice: 'Can\u2019t import .pdf' },
    { names: ['README'], notice: 'Can\u2019t import .' },
    { names: ['broken.docx'], notice: 'Failed to import broken.docx' },
    { names: ['paper.pdf', 'broken.docx', 'README'], notice: 'Can\u2019t import .' },
  ])('refuses $names with "$notice" and adds nothing', async ({ names, notice }) => {
    const page = await start();
    await importFrom(page, names);
    expect(await docs(page)).toEqual([]);
    expect(await toast(page)).toBe(notice);
  });

  it('skips a refused file and keeps the rest', async () => {
    const page = await start();
    await importFrom(page, ['paper.pdf', 'SHOUT.MD']);
    expect((await docs(page)).map((d) => d.name)).toEqual(['SHOUT.md']);
    expect(await toast(page)).toBe('Imported 1 file as Markdown');
  });
});

describe('export', () => {
  const addDoc = (page: Page, name: string, text: string, path = name) =>
    page.evaluate(
      ({ name, text, path }) => {
        window.ws.store
          .getState()
          .addSource(
            [{ id: 'x1', name, path, group: 'notes', text, dirty: false, origin: { kind: 'none' } }],
            'notes',
          );
      },
      { name, text, path },
    );
  const current = (page: Page) =>
    page.evaluateHandle(() => {
      const s = window.ws.store.getState();
      return s.files.find((d) => d.id === s.activeId)!;
    });

  it('downloads a stand-alone page with the title escaped and the Markdown extension replaced', async () => {
    const page = await start();
    await addDoc(page, 'a<b> & "c".md', '# Hi\n\n<script>alert(1)</script>\n\n**bold**');
    const doc = await current(page);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate((d) => window.ws.importExport.exportHtml(d), doc),
    ]);
    expect(download.suggestedFilename()).toBe('a<b> & "c".html'.replace(/[<>"]/g, '_'));
    const html = await readFile((await download.path())!, 'utf8');
    expect(
      html.startsWith(
        '<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width,initial-scale=1"><title>a&lt;b&gt; &amp; &quot;c&quot;</title><style>body{max-width:720px;',
      ),
    ).toBe(true);
    // The page's own rules, then those of code colours and formulas.
    expect(html).toContain('a{color:#b07d18}');
    expect(html).toContain('</style></head><body>');
    expect(html).toContain('<strong>bold</strong>');
    expect(html).not.toContain('<script>');
    expect(html.endsWith('</body></html>')).toBe(true);
    expect(await toast(page)).toBe('Exported HTML');
  });

  it('keeps a foreign extension in the exported name', async () => {
    const page = await start();
    await addDoc(page, 'essay.text', 'x');
    const doc = await current(page);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate((d) => window.ws.importExport.exportHtml(d), doc),
    ]);
    expect(download.suggestedFilename()).toBe('essay.text.html');
  });

  it('prints the title above the rendered document and restores the page title after 600 ms', async () => {
    const page = await start();
    await addDoc(page, 'plan<1>.md', '## Steps');
    const doc = await current(page);
    const seen = await page.evaluate(async (d) => {
      const titles: string[] = [];
      window.print = () => titles.push(document.title);
      await window.ws.importExport.printDocument(d);
      const during = document.title;
      await new Promise((r) => setTimeout(r, 650));
      return { titles, during, after: document.title, root: document.getElementById('printRoot')!.innerHTML };
    }, doc);
    expect(seen.titles).toEqual(['plan<1>']);
    expect(seen.after).toBe('files harness');
    expect(seen.root).toBe('<h1 class="pt-title">plan&lt;1&gt;</h1><h2>Steps</h2>\n');
    expect(await toast(page)).toBe('Opening print dialog\u2026');
  });

  it('copies the source and the path below the folder, and says when the clipboard refuses', async () => {
    const page = await start();
    await open!.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await addDoc(page, 'intro.md', 'body text', 'docs/guide/intro.md');
    const doc = await current(page);
    await page.evaluate((d) => window.ws.importExport.copyPath(d), doc);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('docs/guide/intro.md');
    expect(await toast(page)).toBe('Path copied: docs/guide/intro.md');
    await page.evaluate((d) => window.ws.importExport.copySource(d), doc);
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('body text');
    expect(await toast(page)).toBe('Source copied');

    await page.evaluate((d) => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
      return window.ws.importExport.copySource(d);
    }, doc);
    expect(await toast(page)).toBe('Could not copy');
  });
});
