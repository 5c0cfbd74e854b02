import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, newContext, watchErrors } from '../support/browser';
import { serveStatic, type StaticServer } from '../support/static-server';

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await serveStatic();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('static export', () => {
  it.each([
    ['/', 'Veldrane · Tarnwick Lab', '.stage .welcome h1'],
    ['/app', 'Veldrane · Tarnwick Lab', '.stage .welcome h1'],
    ['/splash', 'Veldrane — Read & write Markdown, two ways · Tarnwick Lab', 'main.product'],
  ])('%s loads without console errors', async (path, title, selector) => {
    const context = await newContext(browser);
    const page = await context.newPage();
    const watched = watchErrors(page);
    const response = await page.goto(server.url + path, { waitUntil: 'load' });
    expect(response?.status()).toBe(200);
    await page.waitForSelector(selector);
    expect(await page.title()).toBe(title);
    expect(watched.errors).toEqual([]);
    await context.close();
  });

  it('does not load the host bridge client outside the desktop host', async () => {
    const context = await newContext(browser);
    const page = await context.newPage();
    const scripts: string[] = [];
    page.on('request', (r) => {
      if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname);
    });
    await page.goto(server.url + '/app', { waitUntil: 'networkidle' });
    expect(await page.textContent('.welcome h1')).toBe('Your markdown, two ways.');
    expect(scripts.length).toBeGreaterThan(0);
    expect(scripts.some((s) => s.includes('host-bridge'))).toBe(false);
    await context.close();
  });

  it('an unknown path gets the not-found page', async () => {
    const context = await newContext(browser);
    const page = await context.newPage();
    const response = await page.goto(server.url + '/no/such/page');
    expect(response?.status()).toBe(404);
    expect(await page.title()).toBe('404: This page could not be found.');
    await context.close();
  });
});
