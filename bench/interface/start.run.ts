// What the application page runs before its first paint: the script bytes
// Chromium fetched for `/` before the first paint of content, less the
// modules the page only preloads (its first screen is in the page; a small
// script starts the modules once that screen has been painted), and which of
// the chunks that must stay out of start-up (the docx converter, the product
// page, the desktop bridge client) were fetched at all in the first seconds.
import { appendFile } from 'node:fs/promises';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, newContext } from '../../tests/support/browser';
import { serveStatic, type StaticServer } from '../../tests/support/static-server';

const out = process.env.VELDRANE_BENCH_OUT ?? '/dev/stdout';
const dist = resolve(process.env.VELDRANE_DIST ?? join(import.meta.dirname, '../../dist'));

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await serveStatic(dist);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// The chunk a module comes from, found by a marker only that module's code holds.
function chunkHolding(marker: string): string | null {
  const dir = join(dist, 'static');
  for (const name of readdirSync(dir)) {
    if (name.endsWith('.js') && readFileSync(join(dir, name), 'utf8').includes(marker)) return name;
  }
  return null;
}

it('script run before the first paint of /', async () => {
  const context = await newContext(browser);
  const page = await context.newPage();
  const fetched: string[] = [];
  page.on('request', (request) => fetched.push(new URL(request.url()).pathname));
  await page.goto(server.url + '/');
  await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
  // Idle a while, so anything loaded lazily at start would have been asked for.
  await page.waitForTimeout(3000);
  const scripts = await page.evaluate(() => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0].startTime;
    const preloaded = new Set(
      [...document.querySelectorAll<HTMLLinkElement>('link[rel="modulepreload"]')].map((l) => l.href),
    );
    return (performance.getEntriesByType('resource') as PerformanceResourceTiming[])
      .filter((e) => e.initiatorType === 'script' || e.name.endsWith('.js'))
      .map((e) => ({
        name: new URL(e.name).pathname,
        bytes: e.decodedBodySize,
        before: e.responseEnd <= paint,
        preloaded: preloaded.has(e.name),
      }));
  });
  const before = scripts.filter((s) => s.before && !s.preloaded);
  const preloaded = scripts.filter((s) => s.before && s.preloaded);
  const bytes = before.reduce((sum, s) => sum + s.bytes, 0);
  const kept = [
    ['docx converter', chunkHolding('officeDocument')],
    // The product page is the entry of its own page, so its chunk carries that page's name.
    ['product page', readdirSync(join(dist, 'static')).find((n) => /^splash-.*\.js$/.test(n)) ?? null],
    ['bridge client', readdirSync(join(dist, 'static')).find((n) => /^host-bridge-.*\.js$/.test(n)) ?? null],
  ] as const;
  const loaded = kept
    .filter(([, chunk]) => chunk && fetched.some((p) => p.endsWith('/' + chunk)))
    .map(([n]) => n);
  const list = (of: typeof scripts) =>
    of
      .map((s) => `${s.name.replace('/static/', '').replace(/^\//, '')} ${(s.bytes / 1024).toFixed(0)} KiB`)
      .join(', ');
  const later = preloaded.reduce((sum, s) => sum + s.bytes, 0);
  const names =
    list(before) +
    (preloaded.length
      ? `; fetched before it, run after it: ${(later / 1024).toFixed(0)} KiB, ${list(preloaded)}`
      : '');
  await appendFile(
    out,
    `| interface script run before first paint of / (${names}) | ${(bytes / 1024).toFixed(0)} KiB | — | — | ` +
      `report; docx converter, product page and bridge client not loaded — ${loaded.length ? 'missed: ' + loaded.join(', ') + ' loaded' : 'met'} |\n`,
  );
  await context.close();
});
