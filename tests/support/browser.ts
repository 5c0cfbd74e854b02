// Debian's Chromium driven by playwright-core (its own browser download
// cannot work on these machines).
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: chromiumArgs,
  });
}

export interface PageErrors {
  errors: string[];
}

// Collects console errors and uncaught exceptions of a page.
export function watchErrors(page: Page): PageErrors {
  const out: PageErrors = { errors: [] };
  page.on('console', (msg) => {
    if (msg.type() === 'error') out.errors.push(msg.text());
  });
  page.on('pageerror', (err) => out.errors.push(String(err)));
  return out;
}

export async function newContext(browser: Browser): Promise<BrowserContext> {
  return browser.newContext({ viewport: { width: 1280, height: 860 } });
}
