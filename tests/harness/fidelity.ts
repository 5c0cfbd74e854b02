// One fidelity trial in the page: load a document into a Visual surface,
// make one small edit in one block with the browser's own editing, write back,
// and measure what changed outside the edited blocks.
import { BlockMap } from '../../ui/editor/blocks/BlockMap';
import { renderMarkdown } from '../../ui/editor/markdown/conversions';

export type EditShape = 'type' | 'bold' | 'split' | 'merge';

export interface Trial {
  ok: boolean;
  skipped?: string;
  // Bytes of the old text outside the edited blocks, and how many survived.
  outside: number;
  kept: number;
  sameText: boolean;
  before?: string;
  after?: string;
  ms: number;
}

export function random(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

function textNodes(root: Node): Text[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const out: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode())
    if ((n.nodeValue ?? '').trim().length > 3) out.push(n as Text);
  return out;
}

export function caret(node: Node, offset: number, end = offset): void {
  const range = document.createRange();
  range.setStart(node, offset);
  range.setEnd(node, end);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

const squash = (text: string) => text.replace(/[\s\u200B\u00A0]+/g, '');

export function fidelityTrial(text: string, shape: EditShape, seed: number): Trial {
  const started = performance.now();
  let surface = document.getElementById('fidelity') as HTMLElement | null;
  if (!surface) {
    surface = document.createElement('div');
    surface.id = 'fidelity';
    surface.contentEditable = 'true';
    document.body.appendChild(surface);
  }
  const map = new BlockMap(surface);
  map.load(text);
  map.watch();
  surface.focus();
  const next = random(seed);
  const blocks = Array.from(surface.children).filter((el) =>
    shape === 'merge' || shape === 'split' ? el.nodeName === 'P' : textNodes(el).length > 0,
  );
  const candidates =
    shape === 'merge' ? blocks.filter((el) => el.previousElementSibling?.nodeName === 'P') : blocks;
  const done = (result: Omit<Trial, 'ms'>) => {
    map.stop();
    return { ...result, ms: performance.now() - started };
  };
  if (!candidates.length) return done({ ok: true, skipped: 'no block', outside: 0, kept: 0, sameText: true });
  const block = candidates[Math.floor(next() * candidates.length)];
  const touched = shape === 'merge' ? [block.previousElementSibling!, block] : [block];
  const spans = touched.map((el) => map.sourceSpan(el)).filter((s): s is [number, number] => s !== null);
  if (spans.length !== touched.length)
    return done({ ok: true, skipped: 'unmapped', outside: 0, kept: 0, sameText: true });
  const start = Math.min(...spans.map((s) => s[0]));
  const end = Math.max(...spans.map((s) => s[1]));

  const nodes = textNodes(block);
  const target = nodes.length ? nodes[Math.floor(next() * nodes.length)] : null;
  if (shape === 'merge') {
    const first = document.createTreeWalker(block, NodeFilter.SHOW_TEXT).nextNode();
    if (!first) return done({ ok: true, skipped: 'empty', outside: 0, kept: 0, sameText: true });
    caret(first, 0);
    document.execCommand('delete');
  } else {
    if (!target) return done({ ok: true, skipped: 'no text', outside: 0, kept: 0, sameText: true });
    const length = target.nodeValue!.length;
    const at = Math.max(1, Math.floor(next() * length));
    if (shape === 'type') {
      caret(target, at);
      document.execCommand('insertText', false, ' fidelity');
    } else if (shape === 'bold') {
      const word = /\S+/.exec(target.nodeValue!);
      caret(target, word!.index, word!.index + word![0].length);
      document.execCommand('bold');
    } else {
      caret(target, at);
      document.execCommand('insertParagraph');
    }
  }
  const after = map.writeBack();
  const prefix = text.slice(0, start);
  const suffix = text.slice(end);
  const keptPrefix = after.startsWith(prefix);
  const keptSuffix = after.endsWith(suffix) && after.length >= prefix.length + suffix.length;
  const outside = prefix.length + suffix.length;
  const kept = (keptPrefix ? prefix.length : 0) + (keptSuffix ? suffix.length : 0);
  const rendered = document.createElement('div');
  rendered.innerHTML = renderMarkdown(after);
  const sameText = squash(rendered.textContent ?? '') === squash(surface.textContent ?? '');
  const ok = keptPrefix && keptSuffix;
  return done({
    ok,
    outside,
    kept,
    sameText,
    ...(ok && sameText
      ? {}
      : { before: text.slice(start, end), after: after.slice(prefix.length, after.length - suffix.length) }),
  });
}
