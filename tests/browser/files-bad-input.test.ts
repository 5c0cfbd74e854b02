// Awkward input on the browser paths: a very large file, malformed UTF-8, a
// byte-order mark, CRLF line ends and a folder of thousands of files. Nothing
// may crash or hang; the timings are printed for the notes, never asserted.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium } from '../support/browser';
import { buildHarness, openHarness, type Harness, type HarnessPage } from './files-harness-build';

let harness: Harness;
let browser: Browser;
let open: HarnessPage | null = null;

beforeAll(async () => {
  [harness, browser] = await Promise.all([buildHarness(), launchChromium()]);
});

afterAll(async () => {
  await browser?.close();
  await harness?.close();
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

describe('bad input in a browser', () => {
  it('decodes malformed UTF-8, drops a byte-order mark and keeps CRLF, then writes UTF-8 back', async () => {
    const page = await start();
    const result = await page.evaluate(async () => {
      await window.opfs.write('bad.md', [0x61, 0xff, 0xfe, 0x62, 0xc3, 0x28]);
      await window.opfs.write('bom.md', [0xef, 0xbb, 0xbf, 0x23, 0x20, 0xc3, 0xa9]);
      await window.opfs.write('crlf.md', '# a\r\n\r\nb\r\n');
      window.answers.files.push(['bad.md', 'bom.md', 'crlf.md']);
      await window.ws.documents.openFiles();
      const s = window.ws.store.getState();
      const texts = s.files.map((d) => d.text);
      s.openDoc(s.files.find((d) => d.name === 'bom.md')!.id);
      window.ws.store.getState().updateActiveText('# \u00e9!');
      await window.ws.documents.saveActive();
      const bytes = [
        ...new Uint8Array(await (await (await window.opfs.fileAt('bom.md')).getFile()).arrayBuffer()),
      ];
      return { texts, bytes };
    });
    expect(result.texts).toEqual(['a\uFFFD\uFFFDb\uFFFD(', '# \u00e9', '# a\r\n\r\nb\r\n']);
    // Written without a byte-order mark.
    expect(result.bytes).toEqual([0x23, 0x20, 0xc3, 0xa9, 0x21]);
  });

  it('opens a 50 MB Markdown file and saves it back whole', async () => {
    const page = await start();
    const result = await page.evaluate(async () => {
      const line = '# Heading\n\nSome *text* with a [link](https://example.org/) and `code`.\n\n';
      const size = 50 * 1024 * 1024;
      const text = line.repeat(Math.ceil(size / line.length)).slice(0, size);
      await window.opfs.write('big.md', text);
      window.answers.files.push(['big.md']);
      let t = performance.now();
      await window.ws.documents.openFiles();
      const openMs = performance.now() - t;
      window.ws.store.getState().updateActiveText(text + 'end');
      t = performance.now();
      await window.ws.documents.saveActive();
      const saveMs = performance.now() - t;
      const saved = await (await window.opfs.fileAt('big.md')).getFile();
      const s = window.ws.store.getState();
      return {
        length: s.files[0].text.length,
        dirty: s.files[0].dirty,
        savedSize: saved.size,
        openMs,
        saveMs,
      };
    });
    console.log(
      `50 MB file: opened in ${result.openMs.toFixed(0)} ms, saved in ${result.saveMs.toFixed(0)} ms`,
    );
    expect(result).toMatchObject({
      length: 50 * 1024 * 1024 + 3,
      dirty: false,
      savedSize: 50 * 1024 * 1024 + 3,
    });
  });

  // The default run uses 1,000 files to keep the suite short; the 5,000-file
  // run is VELDRANE_FOLDER_FILES=5000 (same code path, about a minute here).
  const count = Number(process.env.VELDRANE_FOLDER_FILES ?? 1000);

  it(`walks and lists a folder of ${count} files`, { timeout: 300_000 }, async () => {
    const page = await start();
    const result = await page.evaluate(async (n) => {
      const begin = performance.now();
      const top = await window.opfs.dirAt('many', true);
      const subs = await Promise.all(
        Array.from({ length: 50 }, (_, i) => top.getDirectoryHandle(`d${i}`, { create: true })),
      );
      await Promise.all(
        Array.from({ length: n }, async (_, i) => {
          const writable = await (
            await subs[i % 50].getFileHandle(`n${i}.md`, { create: true })
          ).createWritable();
          await writable.write(`# Note ${i}\n`);
          await writable.close();
        }),
      );
      const made = performance.now();
      window.answers.dir.push('many');
      await window.ws.documents.openFolder();
      const ms = performance.now() - made;
      const s = window.ws.store.getState();
      return {
        count: s.files.length,
        toast: s.toast?.msg,
        ms,
        make: made - begin,
        active: s.activeId !== null,
      };
    }, count);
    console.log(
      `${count}-file folder walked, read and listed in ${result.ms.toFixed(0)} ms (made in ${result.make.toFixed(0)} ms)`,
    );
    expect(result).toMatchObject({
      count,
      toast: `Loaded ${count} markdown files from \u201Cmany\u201D`,
      active: true,
    });
  });
});
