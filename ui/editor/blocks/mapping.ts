// Lining the rendering up with the source: which top-level nodes of the
// surface each chunk of the source shows as.
import { originalSlices, type Group } from '../chunks/source';
import { sanitize, sanitizeToFragment } from '../markdown/render';

export interface Chunk {
  // Exact source text, including the blank lines that follow it.
  raw: string;
  // Meaningful top-level nodes this chunk shows as, in order; none for
  // definitions, comments and other text that renders to nothing.
  nodes: Node[];
  // What its source converts to, once known (after an edit was carried
  // into the source, that is the edited block's conversion).
  converted?: string;
}

export function isMeaningful(node: Node): boolean {
  if (node.nodeType === Node.ELEMENT_NODE) return true;
  return node.nodeType === Node.TEXT_NODE && (node.nodeValue ?? '').trim() !== '';
}

export function meaningfulChildren(parent: Node): Node[] {
  return Array.from(parent.childNodes).filter(isMeaningful);
}

function sourceLengths(groups: Group[]): number[] {
  return groups.map((g) => g.tokens.reduce((n, t) => n + t.raw.length, 0));
}

function covers(text: string, lengths: number[]): boolean {
  return lengths.reduce((a, b) => a + b, 0) === text.replace(/\r\n|\r/g, '\n').length;
}

// One chunk a box, of the source in `raws`; the boxes' nodes move into
// `content`, in order.
export function chunksOfBoxes(boxes: HTMLElement[], raws: string[], content: DocumentFragment): Chunk[] {
  return boxes.map((box, i) => {
    const chunk: Chunk = { raw: raws[i], nodes: meaningfulChildren(box) };
    content.append(...Array.from(box.childNodes));
    return chunk;
  });
}

// The common case of a load: every group rendered in a box of its own (see
// renderEachAlone), their contents side by side the rendering of the whole,
// each chunk its own box's. Null, with nothing moved, when the groups do not
// cover the text.
export function chunksOfAll(
  text: string,
  groups: Group[],
  boxes: HTMLElement[],
  content: DocumentFragment,
): Chunk[] | null {
  const lengths = sourceLengths(groups);
  if (!covers(text, lengths)) return null;
  return chunksOfBoxes(boxes, originalSlices(text, lengths), content);
}

// The chunks of `text` for the top-level `nodes` its groups rendered to
// together. `alone`: each group's nodes rendered on its own, where known.
export function lineUp(text: string, groups: Group[], nodes: Node[], alone: Node[][] | null): Chunk[] {
  const lengths = sourceLengths(groups);
  if (!covers(text, lengths)) {
    // The tokens do not cover the text: keep it as one chunk, which writes
    // back whole.
    return [{ raw: text, nodes }];
  }
  const raws = originalSlices(text, lengths);
  const chunks: Chunk[] = [];
  let at = 0;
  let g = 0;
  while (g < groups.length) {
    // A chunk's nodes must be exactly what its HTML renders to on its own;
    // where neighbours render into each other, they become one chunk.
    let raw = raws[g];
    let html = groups[g].html;
    let expected = alone ? alone[g] : renderAlone(html);
    g++;
    while (!matches(nodes, at, expected) && g < groups.length) {
      raw += raws[g];
      html += groups[g].html;
      expected = renderAlone(html);
      g++;
    }
    if (!matches(nodes, at, expected)) {
      // Nothing lines up from here on: the rest is one chunk.
      chunks.push({ raw: raw, nodes: nodes.slice(at) });
      at = nodes.length;
      break;
    }
    chunks.push({ raw, nodes: nodes.slice(at, at + expected.length) });
    at += expected.length;
  }
  if (at < nodes.length) {
    const last = chunks.at(-1) ?? { raw: '', nodes: [] };
    if (!chunks.length) chunks.push(last);
    last.nodes.push(...nodes.slice(at));
  }
  return chunks;
}

function renderAlone(html: string): Node[] {
  if (!html) return [];
  const box = document.createElement('div');
  box.innerHTML = sanitize(html);
  return meaningfulChildren(box);
}

function matches(nodes: Node[], at: number, expected: Node[]): boolean {
  if (at + expected.length > nodes.length) return false;
  return expected.every((node, i) => node.isEqualNode(nodes[at + i]));
}

// Every group rendered on its own, in one pass of the sanitiser: each
// group's HTML inside a box of its own. A group whose HTML closes more than
// it opens, or keeps a table open, would not stay in its box; then the
// boxes do not line up and every group is rendered alone, one by one.
//
// When more follows (a part of a document loaded progressively), a last box
// holding one letter shows whether the part leaves anything open that the
// next one would render into: an element, or a formatting element the
// parser would carry over into the text after it.
export function renderEachAlone(groups: Group[], more = false): HTMLElement[] | null {
  const mark = 'data-vlx-group';
  const probe = more ? `<div ${mark}="">x</div>` : '';
  const html = groups.map((g) => `<div ${mark}="">${g.html}</div>`).join('') + probe;
  const boxes = Array.from(sanitizeToFragment(html).childNodes);
  const lined =
    boxes.length === groups.length + (more ? 1 : 0) &&
    boxes.every(
      (box) => box instanceof HTMLDivElement && box.hasAttribute(mark) && !box.querySelector(`[${mark}]`),
    );
  if (!lined) return null;
  if (more) {
    const last = boxes.pop()!;
    if (last.childNodes.length !== 1 || last.firstChild!.nodeType !== Node.TEXT_NODE) return null;
  }
  return boxes as HTMLElement[];
}
