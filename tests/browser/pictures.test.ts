// Pictures beside the document in the web app: a real PNG file in the
// opened folder (one Debian ships), shown for a relative address, never for
// one that leaves the folder or names something that is not a picture; the
// document keeps its text; the object URL goes when another document opens.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { folderPicker, openApp, openFolderFromMenu, startRig, stopRig, type FrameRig } from './frame-support';

let rig: FrameRig;

beforeAll(async () => {
  rig = await startRig();
});

afterAll(async () => {
  await stopRig(rig);
});

const picture = '/usr/share/doc/python3-pip/html/topics/deps.png';

const text =
  '# Pictures\n\n![inside](../img/pic.png "t")\n\n![outside](../../pic.png) ![encoded](..%2F..%2Fpic.png)\n\n' +
  '![not a picture](../img/notes.txt) <img src="../img/pic.png" alt="raw" width="80">\n';

describe('pictures beside the document', () => {
  it('shows a picture of the folder by its relative address and nothing outside it', async () => {
    const bytes = readFileSync(picture).toString('base64');
    const { page, context } = await openApp(rig, {
      prepare: async (p) => {
        await folderPicker({
          pics: { 'notes/README.md': text, 'img/notes.txt': 'text', 'other.md': '# Other' },
        })(p);
        // The picture's bytes go into the same folder before it is opened.
        await p.addInitScript(async (b64: string) => {
          const root = await navigator.storage.getDirectory();
          const dir = await (
            await root.getDirectoryHandle('pics', { create: true })
          ).getDirectoryHandle('img', {
            create: true,
          });
          const out = await (await dir.getFileHandle('pic.png', { create: true })).createWritable();
          await out.write(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
          await out.close();
        }, bytes);
      },
    });
    // Every address the page asks for: a picture beside the document must
    // never be asked of the server the app comes from.
    const asked: string[] = [];
    page.on('request', (request) => asked.push(request.url()));
    try {
      await openFolderFromMenu(page, 'pics');
      await page.click('.file:has-text("README.md")');
      await page.waitForSelector('.reader img[alt="inside"]');
      const content = (alt: string) =>
        page.$eval(`.reader img[alt="${alt}"]`, (img) => getComputedStyle(img).content);
      await expect.poll(() => content('inside'), { timeout: 5000 }).toMatch(/^url\("blob:/);
      expect(await content('raw')).toMatch(/^url\("blob:/);
      for (const alt of ['outside', 'encoded', 'not a picture']) expect(await content(alt)).toBe('normal');
      // The elements keep the addresses as written, aside from `src`.
      expect(
        await page.$eval('.reader img[alt="inside"]', (img) => [
          img.getAttribute('src'),
          img.getAttribute('data-vlx-src'),
        ]),
      ).toEqual([null, '../img/pic.png']);
      expect(asked.filter((url) => !url.startsWith('blob:') && /pic\.png|notes\.txt/.test(url))).toEqual([]);
      const url = (await content('inside')).slice(5, -2);
      const size = await page.evaluate((u) => fetch(u).then((r) => r.blob().then((b) => b.size)), url);
      expect(size).toBe(readFileSync(picture).length);
      await page.screenshot({ path: 'test-results/pictures.png' });

      // An edit beside the pictures, saved: every address as the author wrote it.
      await page.click('.reader h1');
      await page.keyboard.press('End');
      await page.keyboard.type(' here');
      await page.keyboard.press('Control+s');
      await expect
        .poll(() =>
          page.evaluate(async () => {
            const root = await navigator.storage.getDirectory();
            const notes = await (await root.getDirectoryHandle('pics')).getDirectoryHandle('notes');
            return (await (await notes.getFileHandle('README.md')).getFile()).text();
          }),
        )
        .toBe(text.replace('# Pictures', '# Pictures here'));

      // Another document: the object URL is revoked.
      await page.click('.file:has-text("other.md")');
      await page.waitForSelector('.reader h1:has-text("Other")');
      const gone = await page.evaluate(
        (u) =>
          fetch(u).then(
            () => false,
            () => true,
          ),
        url,
      );
      expect(gone).toBe(true);
    } finally {
      await context.close();
    }
  }, 120_000);
});
