// Paste, image files, the resize frame and dialog insertion in the Visual lens.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  format,
  select,
  startHarness,
  toast,
  withEditor,
  type EditorPage,
  type Harness,
} from '../harness/page';

let harness: Harness;

beforeAll(async () => {
  harness = await startHarness();
});

afterAll(async () => {
  await harness?.close();
});

// A 1 × 1 transparent PNG.
const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

function paste(editor: EditorPage, data: { html?: string; text?: string; image?: boolean }) {
  return editor.page.evaluate(
    ({ data, png }) => {
      const transfer = new DataTransfer();
      if (data.html !== undefined) transfer.setData('text/html', data.html);
      if (data.text !== undefined) transfer.setData('text/plain', data.text);
      if (data.image) {
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], 'dot.png', { type: 'image/png' }));
      }
      const event = new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
      document.querySelector<HTMLElement>('.content')!.dispatchEvent(event);
    },
    { data, png },
  );
}

describe('paste', () => {
  it('one pasted paragraph merges into the paragraph at the caret', async () => {
    await withEditor(harness, 'ab', async (editor) => {
      await select(editor.page, '.content p', 1);
      await paste(editor, {
        html: '<meta charset="utf-8"><p style="color:blue">X <b>bold</b></p>',
        text: 'X bold',
      });
      expect(await editor.page.locator('.content p').count()).toBe(1);
      expect(await editor.text()).toBe('aX **bold**b');
    });
  });

  it('HTML that converts to nothing pastes its plain text', async () => {
    await withEditor(harness, 'ab', async (editor) => {
      await select(editor.page, '.content p', 1);
      await paste(editor, { html: '<div> </div><span></span>', text: 'plain' });
      await editor.page.evaluate(() => (document.activeElement as HTMLElement).blur());
      expect(await editor.text()).toBe('aplainb');
    });
  });

  it('a pasted image file is inserted as a data URL with its toast', async () => {
    await withEditor(harness, 'ab', async (editor) => {
      await select(editor.page, '.content p', 2);
      await paste(editor, { image: true });
      await editor.page.waitForFunction(() => window.harness.store.getState().toast !== null);
      expect(await toast(editor)).toBe('Inserted 1 image');
      expect(await editor.text()).toBe(`ab\n\n![dot.png](data:image/png;base64,${png})`);
    });
  });

  // An inserted picture is a paragraph of its own wherever the caret is in
  // the text: pictures sit in the line in Visual, and would join it.
  it.each([
    ['at the start', 'abcd', 0, 'P\n\nabcd'],
    ['in the middle', 'abcd', 2, 'ab\n\nP\n\ncd'],
    ['at the end', 'abcd', 4, 'abcd\n\nP'],
    ['after a heading', '# Title\n\nabcd', 5, '# Title\n\nP\n\nabcd'],
  ])('a pasted image file %s of a paragraph', async (_where, text, at, expected) => {
    await withEditor(harness, text, async (editor) => {
      await select(editor.page, text.startsWith('#') ? '.content h1' : '.content p', at);
      await paste(editor, { image: true });
      await editor.page.waitForFunction(() => window.harness.store.getState().toast !== null);
      expect(await editor.text()).toBe(expected.replace('P', `![dot.png](data:image/png;base64,${png})`));
      expect(await editor.page.locator('.content p:has(> img:only-child)').count()).toBe(1);
    });
  });
});

describe('images', () => {
  it('insertImages skips other files and counts in the plural', async () => {
    await withEditor(harness, 'x', async (editor) => {
      await select(editor.page, '.content p', 1);
      await editor.page.evaluate((png) => {
        const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
        window.harness.editor.current!.insertImages([
          new File([bytes], 'a.png', { type: 'image/png' }),
          new File(['hi'], 'note.txt', { type: 'text/plain' }),
          new File([bytes], 'b.png', { type: 'image/png' }),
        ]);
      }, png);
      await editor.page.waitForFunction(() => window.harness.store.getState().toast !== null);
      expect(await toast(editor)).toBe('Inserted 2 images');
      expect(await editor.page.locator('.content img').count()).toBe(2);
    });
  });

  it('the resize frame clamps the width and follows a scrolled stage', async () => {
    const tall = Array.from({ length: 40 }, (_, i) => `Line ${i}`).join('\n\n');
    const text = `${tall}\n\n<img src="data:image/png;base64,${png}" alt="dot" width="200">\n\n${tall}`;
    await withEditor(harness, text, async (editor) => {
      const { page } = editor;
      const img = page.locator('.content img');
      await img.scrollIntoViewIfNeeded();
      await img.click();
      const frame = page.locator('.img-resize');
      await expect.poll(() => frame.count()).toBe(1);
      const aligned = async () => {
        const [a, b] = [await img.boundingBox(), await frame.boundingBox()];
        return Math.abs(a!.x - b!.x) + Math.abs(a!.y - b!.y) + Math.abs(a!.width - b!.width);
      };
      expect(await aligned()).toBeLessThan(2);
      await page.evaluate(() => (document.querySelector('.stage') as HTMLElement).scrollBy(0, 40));
      await expect.poll(aligned).toBeLessThan(2);

      const clientWidth = await page.evaluate(
        () => document.querySelector<HTMLElement>('.content')!.clientWidth,
      );
      const east = await page.locator('.irh-se').boundingBox();
      await page.mouse.move(east!.x + 5, east!.y + 5);
      await page.mouse.down();
      await page.mouse.move(east!.x + 2000, east!.y + 5, { steps: 3 });
      await page.mouse.up();
      expect(await img.getAttribute('width')).toBe(String(clientWidth - 80));
      await page.screenshot({ path: 'test-results/editor-resize.png' });

      const west = await page.locator('.irh-nw').boundingBox();
      await page.mouse.move(west!.x + 5, west!.y + 5);
      await page.mouse.down();
      await page.mouse.move(west!.x + 750, west!.y + 5, { steps: 3 });
      await page.mouse.up();
      expect(await img.getAttribute('width')).toBe('40');
      const written = await editor.text();
      expect(written).toContain(`<img src="data:image/png;base64,${png}" alt="dot" width="40">`);
      expect(written.startsWith(tall)).toBe(true);
    });
  });
});

describe('dialog insertion', () => {
  it('a link on selected text keeps the text even when the label was edited', async () => {
    await withEditor(harness, 'see here now', async (editor) => {
      const { page } = editor;
      await select(page, '.content p', 4, 8);
      await format(editor, 'link');
      expect(await page.evaluate(() => document.activeElement?.getAttribute('inputmode'))).toBe('url');
      await page.locator('.dlg input').first().fill('other');
      await page.locator('.dlg input[inputmode="url"]').fill('https://x.test');
      await page.locator('.dlg-btn.primary').click();
      expect(await editor.text()).toBe('see [here](https://x.test) now');
    });
  });

  it('a link without selection uses the label, an image its alt', async () => {
    await withEditor(harness, 'end', async (editor) => {
      const { page } = editor;
      await select(page, '.content p', 3);
      await format(editor, 'link');
      await page.keyboard.type('a <b>');
      await page.locator('.dlg input[inputmode="url"]').fill('https://x.test/?a=1&b=2');
      await page.keyboard.press('Enter');
      await format(editor, 'img');
      await page.locator('.dlg input[inputmode="url"]').fill('pic.png');
      await page.keyboard.press('Enter');
      expect(await editor.text()).toBe('end[a \\<b>](https://x.test/?a=1&b=2)\n\n![](pic.png)');
    });
  });
});
