// Helpers for the editor's browser tests: the harness served and a page with
// documents loaded into the real store.
import type { Browser, Page } from 'playwright-core';
import { launchChromium, newContext, watchErrors, type PageErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';
import { buildHarness } from './build';

export interface Harness {
  server: StaticServer;
  browser: Browser;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const dir = await buildHarness();
  const server = await serveStatic(dir);
  const browser = await launchChromium();
  return {
    server,
    browser,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

export interface Doc {
  id: string;
  text: string;
  name?: string;
}

export interface EditorPage {
  page: Page;
  errors: PageErrors;
  // Script errors, without the missing icon the browser asks for.
  scriptErrors(): string[];
  text(id?: string): Promise<string>;
  dirty(id?: string): Promise<boolean>;
  close(): Promise<void>;
}

export async function openEditor(
  harness: Harness,
  docs: Doc[],
  options: { view?: 'visual' | 'raw'; theme?: 'light' | 'dark' } = {},
): Promise<EditorPage> {
  const context = await newContext(harness.browser);
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(harness.server.url + '/');
  await page.waitForFunction(() => 'harness' in window);
  await page.evaluate(
    ({ docs, view, theme }) => {
      const s = window.harness.store.getState();
      s.setView(view);
      s.setDocTheme(theme);
      s.addSource(
        docs.map((d) => ({
          id: d.id,
          name: d.name ?? `${d.id}.md`,
          path: `${d.id}.md`,
          group: '',
          text: d.text,
          dirty: false,
          origin: { kind: 'none' as const },
        })),
        'Open files',
      );
      s.openDoc(docs[0].id);
    },
    { docs, view: options.view ?? 'visual', theme: options.theme ?? 'dark' },
  );
  await page.waitForSelector(options.view === 'raw' ? '#editor' : '.content');
  const find = (id?: string) =>
    page.evaluate((id) => {
      const s = window.harness.store.getState();
      return s.files.find((d) => d.id === (id ?? s.activeId));
    }, id);
  return {
    page,
    errors,
    scriptErrors: () => errors.errors.filter((e) => !e.startsWith('Failed to load resource')),
    text: async (id) => (await find(id))?.text ?? '',
    dirty: async (id) => (await find(id))?.dirty ?? false,
    close: () => context.close(),
  };
}

// Places the caret (or a selection) inside the surface by text offsets of a
// matching element.
export async function select(page: Page, selector: string, start: number, end = start): Promise<void> {
  await page.evaluate(
    ({ selector, start, end }) => {
      const el = document.querySelector(selector)!;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const position = (offset: number): [Node, number] => {
        let node = walker.nextNode();
        let at = 0;
        while (node) {
          const length = node.nodeValue!.length;
          if (offset <= at + length) return [node, offset - at];
          at += length;
          node = walker.nextNode();
        }
        return [el, el.childNodes.length];
      };
      const [a, ao] = position(start);
      walker.currentNode = el;
      const [b, bo] = position(end);
      (document.querySelector<HTMLElement>('.content') as HTMLElement).focus();
      const range = document.createRange();
      range.setStart(a, ao);
      range.setEnd(b, bo);
      const selection = document.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
    },
    { selector, start, end },
  );
}

// Runs a test body against a fresh page and checks it logged no script error.
export async function withEditor(
  harness: Harness,
  docs: Doc[] | string,
  run: (editor: EditorPage) => Promise<void>,
  options: { view?: 'visual' | 'raw'; theme?: 'light' | 'dark' } = {},
): Promise<void> {
  const list = typeof docs === 'string' ? [{ id: 'd1', text: docs }] : docs;
  const editor = await openEditor(harness, list, options);
  try {
    await run(editor);
    if (editor.scriptErrors().length) throw new Error('script errors: ' + editor.scriptErrors().join('\n'));
  } finally {
    await editor.close();
  }
}

export const format = (editor: EditorPage, kind: string) =>
  editor.page.evaluate((kind) => window.harness.editor.current!.format(kind as never), kind);

export const applyColor = (editor: EditorPage, color: string) =>
  editor.page.evaluate((color) => window.harness.editor.current!.applyColor(color), color);

export const toast = (editor: EditorPage) =>
  editor.page.evaluate(() => window.harness.store.getState().toast?.msg ?? null);

// Selects a range of the Raw text area.
export const selectRaw = (editor: EditorPage, start: number, end = start) =>
  editor.page.evaluate(
    ({ start, end }) => {
      const area = document.getElementById('editor') as HTMLTextAreaElement;
      area.focus();
      area.setSelectionRange(start, end);
    },
    { start, end },
  );
