// Shared steps of the frame suites: one server and browser per file, a fresh
// context per test, and the app opened at a given window size.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium, watchErrors, type PageErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';
import { LIVE_FRAME } from '../support/frame';

export interface FrameRig {
  server: StaticServer;
  browser: Browser;
}

export async function startRig(): Promise<FrameRig> {
  const server = await serveStatic();
  const browser = await launchChromium();
  return { server, browser };
}

export async function stopRig(rig: FrameRig | undefined): Promise<void> {
  await rig?.browser.close();
  await rig?.server.close();
}

export interface OpenApp {
  context: BrowserContext;
  page: Page;
  errors: PageErrors;
}

export interface OpenOptions {
  width?: number;
  height?: number;
  // Runs before the app's scripts, e.g. to stub pickers or seed storage.
  init?: () => void;
  prepare?: (page: Page) => Promise<void>;
  clock?: boolean;
  context?: BrowserContext;
}

export async function openApp(rig: FrameRig, options: OpenOptions = {}): Promise<OpenApp> {
  const context =
    options.context ??
    (await rig.browser.newContext({
      viewport: { width: options.width ?? 1280, height: options.height ?? 820 },
    }));
  const page = await context.newPage();
  if (options.context && options.width) {
    await page.setViewportSize({ width: options.width, height: options.height ?? 820 });
  }
  const errors = watchErrors(page);
  if (options.init) await page.addInitScript(options.init);
  if (options.prepare) await options.prepare(page);
  if (options.clock) await page.clock.install();
  await page.goto(rig.server.url + '/app');
  await page.waitForSelector(`${LIVE_FRAME} .main`);
  // Fake time stands still until a test moves it, however slow the machine.
  if (options.clock) await page.clock.pauseAt(Date.now() + 60_000);
  return { context, page, errors };
}

// Starts a new, unsaved document through its shortcut.
export async function newDocument(page: Page): Promise<void> {
  const before = await page.locator('.file').count();
  await page.keyboard.press('Control+n');
  await page.waitForFunction((n) => document.querySelectorAll('.file').length > n, before);
}

// Folders the stubbed directory picker hands out, one per call, as real
// handles of the origin-private file system: name → { relative path: text }.
export type FolderTree = Record<string, Record<string, string>>;

export function folderPicker(folders: FolderTree) {
  return async (page: Page): Promise<void> => {
    await page.addInitScript((tree: FolderTree) => {
      const queue = Object.entries(tree);
      const write = async (dir: FileSystemDirectoryHandle, path: string, text: string) => {
        const parts = path.split('/');
        const name = parts.pop()!;
        for (const part of parts) dir = await dir.getDirectoryHandle(part, { create: true });
        const file = await dir.getFileHandle(name, { create: true });
        const out = await file.createWritable();
        await out.write(text);
        await out.close();
      };
      Object.defineProperty(window, 'showDirectoryPicker', {
        configurable: true,
        value: async () => {
          const next = queue.shift();
          if (!next) throw new DOMException('The user aborted a request.', 'AbortError');
          const [name, files] = next;
          const root = await navigator.storage.getDirectory();
          const dir = await root.getDirectoryHandle(name, { create: true });
          for (const [path, text] of Object.entries(files)) await write(dir, path, text);
          return dir;
        },
      });
    }, folders);
  };
}

// Opens the next stubbed folder through the side panel's menu.
export async function openFolderFromMenu(page: Page, name: string): Promise<void> {
  await page.click('.openmenu-btn');
  await page.click('.menu-item:has-text("Open folder")');
  await page.waitForSelector(`.grp-name:has(.grp-t:text-is("${name}"))`);
}
