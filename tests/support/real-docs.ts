// Page-side checks of the real-document suites, written once and run both in
// Chromium (Playwright) and in the desktop engine (WebDriver): each is a
// self-contained function that the suites send into the page as source.

export interface Escape {
  what: string;
  box: [number, number, number, number];
}

// Boxes of the rendered document that reach outside the stage (the surface's
// scrolling viewport): left of it, right of it, or above its content. A box
// inside an element that clips or scrolls is judged by that element instead.
export function escapingBoxes(): Escape[] {
  const stage = document.querySelector('.stage') as HTMLElement | null;
  const surface = document.querySelector('.stage .reader') as HTMLElement | null;
  if (!stage || !surface) return [{ what: 'no surface', box: [0, 0, 0, 0] }];
  const frame = stage.getBoundingClientRect();
  const top = frame.top - stage.scrollTop;
  const out: Escape[] = [];
  const clips = (el: Element) => {
    const style = getComputedStyle(el);
    return style.overflowX !== 'visible' || style.contain.includes('paint');
  };
  const visit = (el: Element) => {
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) {
      if (box.left < frame.left - 1 || box.right > frame.right + 1 || box.top < top - 1) {
        const name =
          el.tagName.toLowerCase() + (el.className ? '.' + String(el.className).split(' ')[0] : '');
        out.push({ what: name, box: [box.left, box.top, box.right, box.bottom].map(Math.round) as never });
      }
    }
    if (el !== surface && clips(el)) return;
    for (const child of Array.from(el.children)) visit(child);
  };
  visit(surface);
  return out.slice(0, 5);
}

// The app's own controls that a click at their centre would not reach: the
// element found there belongs to something else (a document's box).
export function coveredControls(): string[] {
  const controls = [
    '.rail .openmenu-btn',
    '.rail .search',
    '.rail .rail-foot',
    '.rail .file.on',
    '.rail-toggle',
    '.topbar .lens .seg',
    '.topbar .actions-btn',
    '.subtools button',
  ];
  const covered: string[] = [];
  for (const css of controls) {
    for (const el of Array.from(document.querySelectorAll(css))) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) continue;
      const hit = document.elementFromPoint(x, y);
      if (!hit || !(el === hit || el.contains(hit))) {
        const by = hit
          ? hit.tagName.toLowerCase() + (hit.closest('.reader') ? ' of the document' : '')
          : 'nothing';
        covered.push(`${css} under ${by}`);
      }
    }
  }
  return covered;
}

// What the stage shows besides the Raw lens's editor (and the find bar): in
// the Raw lens nothing of the Visual rendering may remain.
export function strayInRaw(): string[] {
  const stage = document.querySelector('.stage');
  if (!stage) return ['no stage'];
  const editor = stage.querySelector('.cm-editor') ?? stage.querySelector('textarea#editor');
  if (!editor) return ['no Raw editor'];
  const stray: string[] = [];
  for (const el of Array.from(stage.querySelectorAll('*'))) {
    if (el === editor || el.contains(editor) || editor.contains(el) || el.closest('.findbar')) continue;
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) stray.push(el.tagName.toLowerCase() + '.' + String(el.className));
  }
  const offset = editor.getBoundingClientRect().top - stage.getBoundingClientRect().top;
  if (offset > 120) stray.push(`the editor starts ${Math.round(offset)} px down the stage`);
  return stray.slice(0, 5);
}

// Places the caret after a word in the middle of a paragraph of the Visual
// surface (a paragraph picked by `pick`, a number) and returns the word, or
// null when the document has no paragraph of plain text to type into.
export function caretInParagraph(pick: number): string | null {
  const surface = document.querySelector('.stage .reader') as HTMLElement | null;
  if (!surface) return null;
  const places: Array<[Text, number]> = [];
  for (const p of Array.from(surface.querySelectorAll(':scope > p, :scope > .sheet > p'))) {
    for (const node of Array.from(p.childNodes)) {
      if (node.nodeType !== Node.TEXT_NODE) continue;
      const value = node.nodeValue ?? '';
      const space = value.indexOf(' ', Math.floor(value.length / 2));
      // After a letter, before a space: the typed word starts a new word.
      if (value.length > 24 && space > 0 && /[A-Za-z]/.test(value[space - 1])) {
        places.push([node as Text, space]);
        break;
      }
    }
  }
  if (places.length === 0) return null;
  const [node, offset] = places[pick % places.length];
  (node.parentElement as HTMLElement).scrollIntoView({ block: 'center' });
  surface.focus();
  const range = document.createRange();
  range.setStart(node, offset);
  const selection = getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
  return node.nodeValue!.slice(Math.max(0, offset - 20), offset);
}

// Resolves once the surface has stopped changing for a moment (long
// documents are put in place over several frames).
export function settled(done: (ok: boolean) => void): void {
  let last = -1;
  let still = 0;
  const tick = () => {
    const surface = document.querySelector('.stage .content');
    const size = surface ? surface.innerHTML.length : -1;
    still = size === last && size >= 0 ? still + 1 : 0;
    last = size;
    if (still >= 3) done(true);
    else setTimeout(tick, 80);
  };
  tick();
}

export const pageScript = (fn: (...args: never[]) => unknown, ...args: unknown[]): string =>
  `return (${fn.toString()})(${args.map((a) => JSON.stringify(a)).join(', ')});`;
