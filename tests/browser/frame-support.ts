// Shared steps of the frame suites: one server and browser per file, a fresh
// context per test, and the app opened at a given window size.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium, watchErrors, type PageErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';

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
  if (options.clock) await page.clock.install();
  await page.goto(rig.server.url + '/app');
  await page.waitForSelector('#app .main');
  return { context, page, errors };
}

// Starts a new, unsaved document through its shortcut.
export async function newDocument(page: Page): Promise<void> {
  const before = await page.locator('.file').count();
  await page.keyboard.press('Control+n');
  await page.waitForFunction((n) => document.querySelectorAll('.file').length > n, before);
}
