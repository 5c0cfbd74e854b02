// Builds the file-operations test page (files-harness.html) with the real
// bundler into a temporary folder and serves it like the static export.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { newContext, watchErrors, type PageErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';

export interface Harness {
  server: StaticServer;
  url: string;
  close(): Promise<void>;
}

export async function buildHarness(): Promise<Harness> {
  const here = import.meta.dirname;
  const outDir = await mkdtemp(join(tmpdir(), 'veldrane-files-harness-'));
  await build({
    configFile: false,
    root: here,
    logLevel: 'error',
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      rollupOptions: { input: resolve(here, 'files-harness.html') },
    },
  });
  const server = await serveStatic(outDir);
  return {
    server,
    url: `${server.url}/files-harness.html`,
    close: async () => {
      await server.close();
      await rm(outDir, { recursive: true, force: true });
    },
  };
}

export interface HarnessPage {
  context: BrowserContext;
  page: Page;
  watched: PageErrors;
}

export async function openHarness(browser: Browser, harness: Harness, clear = true): Promise<HarnessPage> {
  const context = await newContext(browser);
  const page = await context.newPage();
  const watched = watchErrors(page);
  await page.goto(harness.url);
  await page.waitForFunction(() => (window as unknown as { harnessReady?: boolean }).harnessReady === true);
  if (clear) await page.evaluate(() => window.opfs.clear());
  return { context, page, watched };
}
