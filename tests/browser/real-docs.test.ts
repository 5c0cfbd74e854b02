// Real Markdown nobody here wrote, opened in the web app in Chromium the way a
// user opens it: picked with the file input, looked at in both lenses, edited
// with real keys, closed from the side panel. For each file: Raw shows exactly
// the file's text and nothing else; a Visual visit with no edit changes no
// byte; a word typed into a paragraph changes the source only inside it; and
// nothing the document draws leaves the stage or covers the app's controls.
import { basename } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  checkParagraphEdit,
  describeSample,
  fileText,
  fullCorpus,
  pickDocuments,
  rawLensText,
  type RealDoc,
} from '../support/corpus';
import { caretInParagraph, coveredControls, escapingBoxes, settled, strayInRaw } from '../support/real-docs';
import { openApp, startRig, stopRig, type FrameRig, type OpenApp } from './frame-support';

// A few minutes of `make test`; `make test-corpus` takes every file.
const sampleSize = Number(process.env.VELDRANE_CORPUS_SAMPLE ?? 20);
const typedWord = 'zqxrealdoc';

let rig: FrameRig;
let tried = 0;
// What the Raw lens showed besides the text, by file: its own check below.
const strayInRawLens: Record<string, string[]> = {};

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const lens = (page: Page, name: 'Visual' | 'Raw') => page.click(`.topbar .lens .seg:has-text("${name}")`);

async function waitSettled(page: Page): Promise<void> {
  await page.evaluate(`new Promise((done) => (${settled.toString()})(done))`);
}

async function copiedSource(page: Page): Promise<string> {
  const sentinel = '\u0000not copied';
  await page.evaluate((s) => navigator.clipboard.writeText(s), sentinel);
  await page.click('.actions-btn');
  await page.click('.menu-item:text-is("Copy source")');
  await page.waitForFunction(async (s) => (await navigator.clipboard.readText()) !== s, sentinel);
  return page.evaluate(() => navigator.clipboard.readText());
}

async function rawText(page: Page): Promise<string> {
  await page.waitForFunction(rawLensText);
  return (await page.evaluate(rawLensText)) ?? '';
}

// Everything wrong with one file, as lines of a report (empty: all good).
async function tryDocument(app: OpenApp, doc: RealDoc, index: number): Promise<string[]> {
  const { page } = app;
  const text = fileText(doc);
  const faults: string[] = [];
  await page.setInputFiles('input[type=file][accept^=".md"]', doc.path);
  await page.waitForFunction(
    (name) => document.querySelector('.rail .file.on .nm')?.textContent === name,
    basename(doc.path),
  );
  await page.waitForSelector('.stage .reader');
  await waitSettled(page);

  // Visual: nothing leaves the stage or covers a control, at the top and at
  // the end of the document.
  for (const where of ['top', 'end']) {
    if (where === 'end')
      await page.evaluate(() => {
        const stage = document.querySelector('.stage')!;
        stage.scrollTop = stage.scrollHeight;
      });
    const escapes = await page.evaluate(escapingBoxes);
    if (escapes.length) faults.push(`boxes leave the stage (${where}): ${JSON.stringify(escapes)}`);
    const covered = await page.evaluate(coveredControls);
    if (covered.length) faults.push(`controls covered (${where}): ${covered.join(', ')}`);
  }
  if (await page.locator('.rail .file.on.dirty').count()) faults.push('a Visual visit marked it changed');
  const visited = await copiedSource(page);
  if (visited !== text) faults.push(`a Visual visit changed the text: ${firstDifference(text, visited)}`);

  // Raw: the file's text, alone, at the top.
  await lens(page, 'Raw');
  const raw = await rawText(page);
  if (raw !== text) faults.push(`Raw differs from the file: ${firstDifference(text, raw)}`);
  const stray = await page.evaluate(strayInRaw);
  if (stray.length) strayInRawLens[doc.name] = stray;

  // One word typed into one paragraph, with the keyboard.
  await lens(page, 'Visual');
  await page.waitForSelector('.stage .reader');
  await waitSettled(page);
  const before = await page.evaluate(caretInParagraph, index);
  if (before !== null) {
    await page.keyboard.type(' ' + typedWord);
    await lens(page, 'Raw');
    const edited = await rawText(page);
    const check = checkParagraphEdit(text, edited, typedWord);
    if (!check.ok)
      faults.push(
        `typing after "${before}": ${check.why}; was ${JSON.stringify(check.was.slice(0, 400))}, ` +
          `now ${JSON.stringify(check.now.slice(0, 400))}`,
      );
    const saved = await copiedSource(page);
    if (saved !== edited) faults.push(`the store and Raw disagree: ${firstDifference(edited, saved)}`);
    if (text.includes('\r\n') && !/[^\r]\n/.test(text) && /[^\r]\n/.test(saved))
      faults.push('an edit mixed line breaks into a CRLF file');
    await lens(page, 'Visual');
  }

  // Closed from its row; an edited one asks first.
  await page.click('.rail .file.on .file-x');
  if (before !== null) await page.click('.confirm-btn.danger');
  await page.waitForSelector('.rail .file.on', { state: 'detached' });
  return faults;
}

function firstDifference(want: string, got: string): string {
  let at = 0;
  while (at < want.length && want[at] === got[at]) at++;
  return `at ${at} of ${want.length}/${got.length}: want ${JSON.stringify(want.slice(at, at + 60))}, got ${JSON.stringify(got.slice(at, at + 60))}`;
}

describe('real documents in the web app', () => {
  it(
    'open, show exactly, survive a visit and a typed word, and stay on the stage',
    { timeout: 0 },
    async () => {
      const docs = pickDocuments(sampleSize);
      console.log(describeSample(docs));
      expect(docs.length).toBeGreaterThan(fullCorpus() ? 250 : sampleSize - 1);
      const failures: Record<string, string[]> = {};
      let app: OpenApp | null = null;
      for (const [i, doc] of docs.entries()) {
        // A fresh page now and then keeps one slow leak from failing the rest.
        if (i % 40 === 0) {
          await app?.context.close();
          app = await openApp(rig, { width: 1280, height: 820 });
          await app.context.grantPermissions(['clipboard-read', 'clipboard-write']);
          app.page.setDefaultTimeout(15_000);
        }
        try {
          const faults = await tryDocument(app!, doc, i);
          const errors = app!.errors.errors.splice(0).filter((e) => !e.startsWith('Failed to load resource'));
          if (errors.length) faults.push(`script errors: ${errors.join(' | ')}`);
          if (faults.length) failures[doc.name] = faults;
        } catch (error) {
          failures[doc.name] = [
            `could not be used: ${String((error as Error).stack ?? error)
              .split('\n')
              .slice(0, 4)
              .join(' ')}`,
          ];
          await app!.context.close();
          app = await openApp(rig);
          await app.context.grantPermissions(['clipboard-read', 'clipboard-write']);
        }
      }
      await app?.context.close();
      tried = docs.length;
      expect(failures).toEqual({});
    },
  );

  it('the Raw lens of each of those files shows the text alone, at the top', () => {
    expect(tried).toBeGreaterThan(0);
    expect(strayInRawLens).toEqual({});
  });
});
