// The Visual lens writes back only the top-level blocks the user touched.
//
// On load, the source is cut into chunks along marked's top-level tokens,
// each chunk holding its exact source text (line endings included) and the
// top-level surface nodes it rendered to. A mutation observer marks the
// chunks whose nodes change. A write-back keeps the text of every untouched
// chunk byte for byte and converts only runs of changed or new nodes with
// toMarkdown, so front matter, reference definitions, HTML blocks, comments
// and list styles outside the edit survive, and the cost follows the edit.
import { marked, type Token } from 'marked';
import { lexMarkdown, sanitize, sanitizeToFragment } from './render';
import { cleanNodes, toMarkdown } from './writeback';

interface Chunk {
  // Exact source text, including the blank lines that follow it.
  raw: string;
  // Meaningful top-level nodes this chunk shows as, in order; none for
  // definitions, comments and other text that renders to nothing.
  nodes: Node[];
}

const voidElements = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'source',
  'track',
  'wbr',
]);

// Every element name the HTML parser treats by name (the rest are ordinary
// elements), SVG and MathML roots included.
const knownElements = new Set(
  (
    'a abbr address area article aside audio b base bdi bdo big blockquote body br button canvas caption ' +
    'center cite code col colgroup data datalist dd del details dfn dialog dir div dl dt em embed fieldset ' +
    'figcaption figure font footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html i ' +
    'iframe image img input ins kbd label legend li link listing main map mark marquee math menu meta ' +
    'meter nav nobr noembed noframes noscript object ol optgroup option output p param picture plaintext ' +
    'pre progress q rb rp rt rtc ruby s samp script search section select slot small source span strike ' +
    'strong style sub summary sup svg table tbody td template textarea tfoot th thead time title tr track ' +
    'tt u ul var video wbr xmp'
  ).split(' '),
);

// How many elements the HTML leaves open: an HTML block such as `<details>`
// opens in one token and closes tokens later, and everything between renders
// inside it.
//
// In what marked made of a paragraph, heading, list or table (not an HTML
// block), an element of a name HTML does not know ("<COPYRIGHT HOLDER>" in
// licence text) is an ordinary element, closed by the end tag of the block
// around it, so it opens nothing beyond its token.
function openDepth(html: string, depth: number, inBlock = false): number {
  const tags = html.replace(/<!--[\s\S]*?-->/g, '').matchAll(/<(\/?)([a-zA-Z][\w-]*)\b[^>]*?(\/?)>/g);
  for (const [, closing, name, selfClosing] of tags) {
    if (voidElements.has(name.toLowerCase()) || selfClosing) continue;
    if (inBlock && !knownElements.has(name.toLowerCase())) continue;
    depth = closing ? Math.max(0, depth - 1) : depth + 1;
  }
  return depth;
}

function isMeaningful(node: Node): boolean {
  if (node.nodeType === Node.ELEMENT_NODE) return true;
  return node.nodeType === Node.TEXT_NODE && (node.nodeValue ?? '').trim() !== '';
}

function meaningfulChildren(parent: Node): Node[] {
  return Array.from(parent.childNodes).filter(isMeaningful);
}

// The original slices of a text whose line breaks marked turned into "\n":
// `lengths` are lengths in the normalised text.
function originalSlices(text: string, lengths: number[]): string[] {
  if (!text.includes('\r')) {
    let at = 0;
    return lengths.map((length) => text.slice(at, (at += length)));
  }
  const out: string[] = [];
  let at = 0;
  for (const length of lengths) {
    const start = at;
    for (let left = length; left > 0; left--) {
      if (text.charCodeAt(at) === 13 && text.charCodeAt(at + 1) === 10) at += 2;
      else at += 1;
    }
    out.push(text.slice(start, at));
  }
  return out;
}

function countNewlines(text: string, fromEnd: boolean): number {
  let count = 0;
  if (fromEnd) {
    for (let i = text.length - 1; i >= 0 && /\s/.test(text[i]); i--) if (text[i] === '\n') count++;
  } else {
    for (let i = 0; i < text.length && /\s/.test(text[i]); i++) if (text[i] === '\n') count++;
  }
  return count;
}

function trailingSpace(text: string): string {
  return /\s*$/.exec(text)?.[0] ?? '';
}

function parse(tokens: Token[]): string {
  return marked.parser(tokens);
}

interface Group {
  tokens: Token[];
  html: string;
}

function groupTokens(tokens: Token[]): Group[] {
  const groups: Group[] = [];
  let current: Group | null = null;
  let depth = 0;
  for (const token of tokens) {
    const html = token.type === 'space' ? '' : parse([token]);
    // Blank lines belong to the chunk before them.
    if (token.type === 'space' && current) {
      current.tokens.push(token);
      continue;
    }
    if (!current || depth === 0) {
      current = { tokens: [], html: '' };
      groups.push(current);
    }
    current.tokens.push(token);
    current.html += html;
    depth = openDepth(html, depth, token.type !== 'html');
  }
  return groups;
}

export class BlockMap {
  private chunks: Chunk[] = [];
  private owner = new WeakMap<Node, Chunk>();
  private dirty = new Set<Chunk>();
  private observer: MutationObserver;
  private eol = '\n';
  private changed = false;

  constructor(private surface: HTMLElement) {
    this.observer = new MutationObserver((records) => this.absorb(records));
  }

  // Fills the surface with the rendering of `text` (what renderMarkdown
  // gives) and maps its top-level nodes to the source.
  load(text: string): void {
    this.observer.disconnect();
    this.eol = /\r\n/.test(text) ? '\r\n' : '\n';
    const tokens = lexMarkdown(text);
    const groups = groupTokens(tokens);
    const boxes = this.renderEachAlone(groups);
    if (!boxes || !this.mapBoxes(text, groups, boxes)) {
      this.surface.replaceChildren(sanitizeToFragment(groups.map((g) => g.html).join('')));
      this.map(text, groups, boxes?.map(meaningfulChildren) ?? null);
    }
    this.dirty.clear();
    this.changed = false;
  }

  // The common case in one pass of the sanitiser: every group rendered in a
  // box of its own, each box holding balanced HTML that cannot reach into its
  // neighbours, so their contents side by side are the rendering of the
  // whole. The surface takes those nodes, and each chunk its own box's.
  private mapBoxes(text: string, groups: Group[], boxes: HTMLElement[]): boolean {
    const lengths = groups.map((g) => g.tokens.reduce((n, t) => n + t.raw.length, 0));
    const total = lengths.reduce((a, b) => a + b, 0);
    if (total !== text.replace(/\r\n|\r/g, '\n').length) return false;
    const raws = originalSlices(text, lengths);
    const content = this.surface.ownerDocument.createDocumentFragment();
    this.chunks = [];
    this.owner = new WeakMap();
    boxes.forEach((box, i) => {
      const chunk: Chunk = { raw: raws[i], nodes: meaningfulChildren(box) };
      for (const node of chunk.nodes) this.owner.set(node, chunk);
      this.chunks.push(chunk);
      content.append(...Array.from(box.childNodes));
    });
    this.surface.replaceChildren(content);
    return true;
  }

  // Starts watching after the caller has finished its own adjustments of the
  // loaded surface (link targets), which are no edits.
  watch(): void {
    this.observer.takeRecords();
    this.observer.observe(this.surface, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
  }

  stop(): void {
    this.observer.disconnect();
  }

  private map(text: string, groups: Group[], alone: Node[][] | null): void {
    const normalisedLengths = groups.map((g) => g.tokens.reduce((n, t) => n + t.raw.length, 0));
    const total = normalisedLengths.reduce((a, b) => a + b, 0);
    const normalised = text.replace(/\r\n|\r/g, '\n');
    const nodes = meaningfulChildren(this.surface);
    this.owner = new WeakMap();
    if (total !== normalised.length) {
      // The tokens do not cover the text: keep it as one chunk, which writes
      // back whole.
      this.chunks = [{ raw: text, nodes }];
      nodes.forEach((node) => this.owner.set(node, this.chunks[0]));
      return;
    }
    const raws = originalSlices(text, normalisedLengths);
    const chunks: Chunk[] = [];
    let at = 0;
    let g = 0;
    while (g < groups.length) {
      // A chunk's nodes must be exactly what its HTML renders to on its own;
      // where neighbours render into each other, they become one chunk.
      let raw = raws[g];
      let html = groups[g].html;
      let expected = alone ? alone[g] : this.renderAlone(html);
      g++;
      while (!this.matches(nodes, at, expected) && g < groups.length) {
        raw += raws[g];
        html += groups[g].html;
        expected = this.renderAlone(html);
        g++;
      }
      if (!this.matches(nodes, at, expected)) {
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
    this.chunks = chunks;
    for (const chunk of chunks) for (const node of chunk.nodes) this.owner.set(node, chunk);
  }

  private renderAlone(html: string): Node[] {
    if (!html) return [];
    const box = this.surface.ownerDocument.createElement('div');
    box.innerHTML = sanitize(html);
    return meaningfulChildren(box);
  }

  // Every group rendered on its own, in one pass of the sanitiser: each
  // group's HTML inside a box of its own. A group whose HTML closes more than
  // it opens, or keeps a table open, would not stay in its box; then the
  // boxes do not line up and every group is rendered alone, one by one.
  private renderEachAlone(groups: Group[]): HTMLElement[] | null {
    const mark = 'data-vlx-group';
    const html = groups.map((g) => `<div ${mark}="">${g.html}</div>`).join('');
    const boxes = Array.from(sanitizeToFragment(html).childNodes);
    const lined =
      boxes.length === groups.length &&
      boxes.every(
        (box) => box instanceof HTMLDivElement && box.hasAttribute(mark) && !box.querySelector(`[${mark}]`),
      );
    return lined ? (boxes as HTMLElement[]) : null;
  }

  private matches(nodes: Node[], at: number, expected: Node[]): boolean {
    if (at + expected.length > nodes.length) return false;
    return expected.every((node, i) => node.isEqualNode(nodes[at + i]));
  }

  private topLevel(node: Node | null): Node | null {
    while (node && node.parentNode !== this.surface) node = node.parentNode;
    return node;
  }

  private absorb(records: MutationRecord[]): void {
    for (const record of records) {
      this.changed = true;
      if (record.target === this.surface) {
        if (record.type !== 'childList') continue;
        record.removedNodes.forEach((node) => this.markNode(node));
        continue;
      }
      this.markNode(this.topLevel(record.target));
    }
  }

  private markNode(node: Node | null): void {
    const chunk = node ? this.owner.get(node) : undefined;
    if (chunk) this.dirty.add(chunk);
  }

  // A change that is no mutation, such as ticking a checkbox.
  touch(node: Node): void {
    this.changed = true;
    this.markNode(this.topLevel(node));
  }

  // Where the chunk that shows a top-level node sits in the current text.
  sourceSpan(node: Node): [number, number] | null {
    const chunk = this.owner.get(node);
    if (!chunk) return null;
    let at = 0;
    for (const each of this.chunks) {
      if (each === chunk) return [at, at + each.raw.length];
      at += each.raw.length;
    }
    return null;
  }

  // Whether anything changed since the last load or write-back.
  hasChanges(): boolean {
    this.absorb(this.observer.takeRecords());
    return this.changed;
  }

  // The new source text: untouched chunks verbatim, edited runs converted.
  writeBack(): string {
    this.absorb(this.observer.takeRecords());
    const index = new Map(this.chunks.map((chunk, i) => [chunk, i]));
    const kids = meaningfulChildren(this.surface);

    type Piece = { chunk: Chunk; edited: false } | { nodes: Node[]; owned: number[]; edited: true };
    const pieces: Piece[] = [];
    let run: { nodes: Node[]; owned: number[]; edited: true } | null = null;
    for (let i = 0; i < kids.length;) {
      const chunk = this.owner.get(kids[i]);
      const intact =
        chunk !== undefined &&
        !this.dirty.has(chunk) &&
        chunk.nodes.length > 0 &&
        chunk.nodes[0] === kids[i] &&
        chunk.nodes.every((node, j) => kids[i + j] === node);
      if (intact) {
        run = null;
        pieces.push({ chunk, edited: false });
        i += chunk.nodes.length;
        continue;
      }
      if (!run) {
        run = { nodes: [], owned: [], edited: true };
        pieces.push(run);
      }
      run.nodes.push(kids[i]);
      if (chunk) run.owned.push(index.get(chunk) ?? -1);
      i++;
    }

    // Chunks that show nothing (definitions, comments) keep their place in
    // source order among the pieces around them.
    const out: Chunk[] = [];
    let next = 0;
    const flushInvisible = (upTo: number) => {
      for (; next < upTo; next++) if (this.chunks[next].nodes.length === 0) out.push(this.chunks[next]);
    };
    const edits = new Map<Chunk, Chunk[]>();
    for (const piece of pieces) {
      if (!piece.edited) {
        const at = index.get(piece.chunk) ?? 0;
        flushInvisible(at);
        out.push(piece.chunk);
        next = Math.max(next, at + 1);
        continue;
      }
      const owned = piece.owned.filter((i) => i >= 0);
      const first = owned.length ? Math.min(...owned) : next;
      const last = owned.length ? Math.max(...owned) : -1;
      flushInvisible(first);
      const replaced = owned.map((i) => this.chunks[i]);
      const chunk: Chunk = { raw: toMarkdown(cleanNodes(piece.nodes)), nodes: piece.nodes };
      edits.set(chunk, replaced);
      out.push(chunk);
      // Definitions that sat between the replaced chunks follow the edit.
      for (let i = Math.max(next, first); i <= last; i++)
        if (this.chunks[i].nodes.length === 0) out.push(this.chunks[i]);
      next = Math.max(next, last + 1);
    }
    flushInvisible(this.chunks.length);

    // Separate converted text from its neighbours by a blank line, reusing the
    // blank lines of what it replaced.
    let text = '';
    const trailing = trailingSpace(this.chunks.at(-1)?.raw ?? '');
    out.forEach((chunk, i) => {
      const replaced = edits.get(chunk);
      if (replaced) {
        let body = chunk.raw.replace(/\n/g, this.eol);
        if (text && body) body = this.eol.repeat(Math.max(0, 2 - countNewlines(text, true))) + body;
        const isLast = i === out.length - 1;
        const after = trailingSpace(replaced.at(-1)?.raw ?? '');
        if (isLast) body += after || trailing;
        else if (body) body += countNewlines(after, false) >= 2 ? after : this.eol + this.eol;
        chunk.raw = body;
      }
      text += chunk.raw;
    });

    this.chunks = out.filter((chunk) => chunk.raw !== '' || chunk.nodes.length > 0);
    // Untouched chunks keep their nodes; only the converted ones take theirs.
    for (const chunk of edits.keys()) for (const node of chunk.nodes) this.owner.set(node, chunk);
    this.dirty.clear();
    this.changed = false;
    return text;
  }
}
