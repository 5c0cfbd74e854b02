import type { Page } from 'playwright-core';

// Where typing is measured: the caret after the first letter of the middle
// paragraph of the Visual surface, scrolled into view and focused.
export function caretInMiddleParagraph(page: Page): Promise<void> {
  return page.evaluate(() => {
    const p = document.querySelectorAll('.content > p, .content > .sheet > p');
    const block = p[Math.floor(p.length / 2)];
    block.scrollIntoView();
    const range = document.createRange();
    range.setStart(block.firstChild!, 1);
    document.querySelector<HTMLElement>('.content')!.focus();
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
  });
}
