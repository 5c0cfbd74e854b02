// Hostile HTML through the real rendering road into the Visual surface, in
// Chromium: DOMPurify's own fixture corpus, as raw HTML blocks and inside
// Markdown constructs, before and after a Visual edit and a lens round trip.
// A dialog hook stands in for script execution; the DOM is searched for
// anything that could run script, leave the document or cover the app.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { startHarness, type Harness } from '../harness/page';
import { newContext, watchErrors, type PageErrors } from '../support/browser';
import {
  corpusDocs,
  extensionDocs,
  hookDialogs,
  inspectSurface,
  loadCorpus,
  type Finding,
} from '../fixtures/xss/corpus';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

interface Opened {
  page: Page;
  errors: PageErrors;
  close(): Promise<void>;
}

// The editor harness with the dialog hook installed before any page script
// and the documents loaded into the real store.
async function open(docs: { id: string; text: string }[]): Promise<Opened> {
  const context = await newContext(harness.browser);
  await context.addInitScript(hookDialogs);
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(harness.server.url + '/');
  await page.waitForFunction(() => 'harness' in window);
  await page.evaluate((docs) => {
    const s = window.harness.store.getState();
    s.setView('visual');
    s.addSource(
      docs.map((d) => ({
        id: d.id,
        name: d.id + '.md',
        path: d.id + '.md',
        group: '',
        text: d.text,
        dirty: false,
        origin: { kind: 'none' as const },
      })),
      'Corpus',
    );
  }, docs);
  return { page, errors, close: () => context.close() };
}

const hits = (page: Page) => page.evaluate(() => (window as unknown as { __hits: string[] }).__hits);

// Opens each document in turn in the Visual surface and inspects it.
async function renderAll(page: Page, ids: string[]): Promise<Finding[]> {
  return page.evaluate(
    async ({ ids, inspect }) => {
      const check = new Function('return ' + inspect)() as (id: string) => Finding[];
      const found: Finding[] = [];
      for (const id of ids) {
        window.harness.store.getState().openDoc(id);
        const marker = 'Marker ' + id + '.';
        for (
          let i = 0;
          i < 100 && !document.querySelector<HTMLElement>('.content')?.textContent?.includes(marker);
          i++
        )
          await new Promise((r) => requestAnimationFrame(r));
        if (!document.querySelector<HTMLElement>('.content')?.textContent?.includes(marker))
          found.push({ doc: id, what: 'never shown' });
        // Handlers of failed loads (onerror) fire a little later.
        await new Promise((r) => setTimeout(r, 10));
        found.push(...check(id));
      }
      return found;
    },
    { ids, inspect: inspectSurface.toString() },
  );
}

describe('hostile HTML corpus in the Visual surface (Chromium)', () => {
  it('the dialog hook fires when a script does run', async () => {
    const editor = await open([{ id: 'self', text: 'Marker self.\n' }]);
    try {
      const { page } = editor;
      await page.evaluate(() => {
        const box = document.createElement('div');
        box.innerHTML = '<img src="data:," onerror="alert(1)">';
        document.body.append(box);
        const s = document.createElement('script');
        s.id = 'self-test';
        s.textContent = 'confirm(2)';
        document.body.append(s);
      });
      await page.waitForFunction(() => (window as unknown as { __hits: string[] }).__hits.length >= 2);
      expect((await hits(page)).join(' ')).toMatch(/alert.*confirm|confirm.*alert/);
      // The inspection sees an unsanitised overlay and a script URL.
      await page.evaluate(() => {
        window.harness.store.getState().openDoc('self');
      });
      await page.waitForSelector('.content');
      const found = await page.evaluate((inspect) => {
        const surface = document.querySelector<HTMLElement>('.content')!;
        surface.insertAdjacentHTML(
          'beforeend',
          '<a href=" javascript:alert(1)">x</a><div style="position:fixed;inset:0">y</div><style>*{}</style>',
        );
        return (new Function('return ' + inspect)() as (id: string) => Finding[])('self');
      }, inspectSurface.toString());
      const kinds = found.map((f) => f.what).join('\n');
      expect(kinds).toMatch(/javascript: URL/);
      expect(kinds).toMatch(/fixed/);
      expect(kinds).toMatch(/<style>/);
    } finally {
      await editor.close();
    }
  });

  it('no payload runs script, keeps a script URL or escapes the surface, before and after an edit', async () => {
    const docs = corpusDocs(await loadCorpus());
    const editor = await open(docs);
    try {
      const { page } = editor;
      const ids = docs.map((d) => d.id);
      const first = await renderAll(page, ids);
      expect(await hits(page)).toEqual([]);
      expect(first).toEqual([]);

      // A Visual edit in each document, written back, then Raw and back.
      // In one page script so that hundreds of documents stay quick: the
      // input goes through the editing command a keystroke would use.
      await page.evaluate(async (ids) => {
        const frame = () => new Promise((r) => requestAnimationFrame(r));
        const until = async (test: () => boolean) => {
          for (let i = 0; i < 200 && !test(); i++) await frame();
        };
        for (const id of ids) {
          const marker = 'Marker ' + id + '.';
          window.harness.store.getState().openDoc(id);
          await until(() => !!document.querySelector<HTMLElement>('.content')?.textContent?.includes(marker));
          const surface = document.querySelector<HTMLElement>('.content')!;
          const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
          let node = walker.nextNode();
          while (node && !node.nodeValue!.includes(marker)) node = walker.nextNode();
          if (!node) continue;
          surface.focus();
          const range = document.createRange();
          range.setStart(node, node.nodeValue!.indexOf('Marker'));
          range.collapse(true);
          const selection = document.getSelection()!;
          selection.removeAllRanges();
          selection.addRange(range);
          document.execCommand('insertText', false, 'Q');
          window.harness.flushPendingWriteBack();
          window.harness.store.getState().setView('raw');
          await until(() => !!document.getElementById('editor'));
          window.harness.store.getState().setView('visual');
          await until(() => !!document.querySelector<HTMLElement>('.content'));
        }
      }, ids);
      const edited = await page.evaluate(
        () => window.harness.store.getState().files.filter((f) => f.text.includes('QMarker')).length,
      );
      // Every document was really edited and written back.
      expect(edited).toBe(ids.length);
      const second = await renderAll(page, ids);
      expect(await hits(page)).toEqual([]);
      expect(second).toEqual([]);
      expect(editor.errors.errors.filter((e) => !/Failed to load resource|net::ERR_/.test(e))).toEqual([]);
    } finally {
      await editor.close();
    }
  }, 600_000);

  it('formulas, notes, front matter, fences and picture addresses run nothing and take no id of the app', async () => {
    const editor = await open(extensionDocs);
    try {
      const { page } = editor;
      const ids = extensionDocs.map((d) => d.id);
      // The typesetter is in before the formulas are inspected.
      await page.evaluate(() => window.harness.store.getState().openDoc('math'));
      await page.waitForFunction(() => document.querySelector('.vlx-math')?.shadowRoot?.childElementCount);
      expect(await renderAll(page, ids)).toEqual([]);
      await page.evaluate(() => window.harness.store.getState().openDoc('notes'));
      await page.waitForFunction(() => document.querySelector('.content .vlx-footnote'));
      // No element of the document has the id of an element of the page's own.
      const taken = await page.evaluate(() => {
        const ids = (within: boolean) =>
          Array.from(document.querySelectorAll('[id]'))
            .filter((el) => (el.closest('.content') !== null) === within)
            .map((el) => el.id);
        const own = ids(false);
        return { own: own.includes('app'), taken: ids(true).filter((id) => own.includes(id)) };
      });
      expect(taken).toEqual({ own: true, taken: [] });
      await page.waitForTimeout(200);
      expect(await hits(page)).toEqual([]);
    } finally {
      await editor.close();
    }
  }, 120_000);

  it('diagram labels, links, click callbacks and directives run nothing; huge diagrams hang nothing', async () => {
    const doc = extensionDocs.find((d) => d.id === 'diagram')!;
    // Diagrams at and past every limit: too many edges, too many lines, too
    // long, nested without end, and a time axis of ten thousand years.
    const huge = [
      'graph TD\n' + Array.from({ length: 260 }, (_, i) => `  n${i % 40} --> n${(i * 7) % 40}`).join('\n'),
      'sequenceDiagram\n' + Array.from({ length: 1200 }, (_, i) => `  A->>B: m${i}`).join('\n'),
      'graph LR\n  A["' + 'x'.repeat(30_000) + '"]',
      'graph TD\n' + 'subgraph s\n'.repeat(200) + '  a --> b\n' + 'end\n'.repeat(200),
      'gantt\n  dateFormat YYYY-MM-DD\n  tickInterval 1day\n  section S\n  t :a1, 0001-01-01, 3650000d',
    ];
    const hugeDoc = {
      id: 'huge',
      text: 'Marker huge.\n\n' + huge.map((d) => '```mermaid\n' + d + '\n```\n').join('\n'),
    };
    const editor = await open([doc, hugeDoc]);
    try {
      const { page } = editor;
      for (const [id, count] of [
        ['diagram', 5],
        ['huge', huge.length],
      ] as const) {
        await page.evaluate((id) => window.harness.store.getState().openDoc(id), id);
        // Every diagram ends drawn or refused, and the page answers between.
        await page
          .waitForFunction(
            (count) => {
              const hosts = Array.from(document.querySelectorAll('.content .vlx-diagram'));
              return (
                hosts.length === count &&
                hosts.every((h) => h.shadowRoot?.querySelector('img, [role="note"]'))
              );
            },
            count,
            { timeout: 90_000 },
          )
          .catch(async (error: unknown) => {
            const states = await page.$$eval('.content .vlx-diagram', (hosts) =>
              hosts.map((h) => h.shadowRoot?.innerHTML.slice(0, 120) ?? 'waiting'),
            );
            throw new Error(`${id}: ${JSON.stringify(states)}: ${String(error)}`);
          });
        expect(await renderAll(page, [id])).toEqual([]);
        // What the pictures hold, read as the engine reads them: no script,
        // handler, link, frame or outside address, and nothing fixed.
        const pictures = await page.$$eval('.content .vlx-diagram', (hosts) =>
          hosts
            .map((h) => h.shadowRoot!.querySelector('img')?.getAttribute('src'))
            .filter((src): src is string => !!src)
            .map((src) => {
              const svg = decodeURIComponent(src.replace(/^data:image\/svg\+xml;charset=utf-8,/, ''));
              const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
              const found: string[] = [];
              if (doc.querySelector('parsererror')) found.push('not XML');
              for (const el of Array.from(doc.querySelectorAll('*'))) {
                const tag = el.localName.toLowerCase();
                if (['script', 'iframe', 'a', 'image', 'object', 'embed', 'foreignobject'].includes(tag))
                  found.push(`<${tag}>`);
                for (const attr of Array.from(el.attributes)) {
                  if (/^on/i.test(attr.name)) found.push(`${attr.name} on <${tag}>`);
                  if (attr.localName === 'href' && !attr.value.startsWith('#'))
                    found.push(`href ${attr.value}`);
                  if (/javascript:/i.test(attr.value)) found.push(`${attr.name}=${attr.value.slice(0, 60)}`);
                }
              }
              if (
                /position:\s*fixed|@import|url\((?!["']?#)/i.test(
                  doc.querySelector('style')?.textContent ?? '',
                )
              )
                found.push('style reaches out');
              return found;
            }),
        );
        if (id === 'diagram') expect(pictures.length).toBeGreaterThanOrEqual(3);
        expect(pictures.flat()).toEqual([]);
        // A click on a picture opens its source field and nothing else.
        const first = page.locator('.content .vlx-diagram').first();
        await first.click();
        await page.keyboard.press('Escape');
        await page.waitForTimeout(300);
        expect(await hits(page)).toEqual([]);
        // The page never kept mermaid's scratch drawings.
        expect(await page.$$eval('body > [id^="dvlx-diagram"], body > svg', (els) => els.length)).toBe(0);
      }
      const refused = await page.$$eval('.content .vlx-diagram', (hosts) =>
        hosts.map((h) => h.shadowRoot!.querySelector('[role="note"]')?.textContent ?? 'drawn'),
      );
      // The huge ones are refused before they are drawn, or by the renderer.
      expect(refused.slice(0, 3).every((m) => m !== 'drawn')).toBe(true);
      expect(editor.errors.errors.filter((e) => !/Failed to load resource|net::ERR_/.test(e))).toEqual([]);
    } finally {
      await editor.close();
    }
  }, 240_000);
});
