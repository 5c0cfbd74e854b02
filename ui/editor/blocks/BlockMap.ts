// The Visual lens writes back only the top-level blocks the user touched.
//
// On load, the source is cut into chunks along marked's top-level tokens,
// each chunk holding its exact source text (line endings included) and the
// top-level surface nodes it rendered to. A mutation observer marks the
// chunks whose nodes change. A write-back keeps the text of every untouched
// chunk byte for byte and converts only runs of changed or new nodes with
// toMarkdown, so front matter, reference definitions, HTML blocks, comments
// and list styles outside the edit survive, and the cost follows the edit.
//
// The map ties together the chunks of the source (chunks/source.ts), how
// they line up with the rendering (mapping.ts), the loader of a large
// document (loader.ts), the sheets of a long one (sheets.ts), the observer
// (changes.ts), the general write-back (writeAll.ts) and the carrying of an
// edit into a block's source (carrySource.ts).
import type { Token, TokensList } from 'marked';
import { groupTokens, separate, shownBlocks, trailingSpace, type Group } from '../chunks/source';
import { lexMarkdown, sanitizeToFragment } from '../markdown/render';
import { cleanNodes, toMarkdown } from '../markdown/writeback';
import { carryIntoSource } from './carrySource';
import { Changes } from './changes';
import { loadsInParts, PartLoader, type PartTarget, type ProgressiveLoad } from './loader';
import {
  chunksOfAll,
  chunksOfBoxes,
  lineUp,
  meaningfulChildren,
  renderEachAlone,
  type Chunk,
} from './mapping';
import { Sheets } from './sheets';
import { writeAll } from './writeAll';

export class BlockMap implements PartTarget {
  private chunks: Chunk[] = [];
  private owner = new WeakMap<Node, Chunk>();
  private eol = '\n';
  // The text the chunks add up to, kept from the last write-back (null: to
  // be joined again).
  private text: string | null = null;
  // The pieces around the block the last quick write-back replaced, and the
  // text it made of them: typing on in the same block reuses them, since
  // cutting the new text again would copy all of it (an engine keeps a
  // joined string as its parts until something reads into it).
  private spliced: { text: string; chunk: Chunk; at: number; before: string; rest: string } | null = null;
  // The document's link definitions: a block read again on its own resolves
  // its reference links as it did inside the document.
  private links: TokensList['links'] = Object.create(null) as TokensList['links'];
  // The sheets of a long document, and which of them may be edited.
  readonly sheets: Sheets;
  private changes: Changes;
  private loader: PartLoader;

  constructor(
    private surface: HTMLElement,
    options: { islands?: boolean } = {},
  ) {
    this.sheets = new Sheets(surface, options.islands);
    this.loader = new PartLoader(surface, this);
    this.changes = new Changes(
      surface,
      this.sheets,
      (node) => this.owner.get(node),
      () => this.loader.noteEdit(),
    );
  }

  // Fills the surface with the rendering of `text` (what renderMarkdown
  // gives) and maps its top-level nodes to the source.
  load(text: string): void {
    this.loader.cancel();
    this.loadTokens(text, lexMarkdown(text));
  }

  private loadTokens(text: string, tokens: Token[]): void {
    this.links = (tokens as TokensList).links ?? this.links;
    this.begin(text, tokens);
    const groups = groupTokens(tokens);
    const boxes = renderEachAlone(groups);
    const content = this.surface.ownerDocument.createDocumentFragment();
    const chunks = boxes && chunksOfAll(text, groups, boxes, content);
    if (chunks) {
      this.own(chunks);
      this.sheets.place(content, true);
    } else {
      this.sheets.place(sanitizeToFragment(groups.map((g) => g.html).join('')), true);
      this.own(lineUp(text, groups, this.sheets.blocks(), boxes?.map(meaningfulChildren) ?? null));
    }
    this.changes.settle();
    this.text = null;
  }

  // What every load starts from.
  private begin(text: string, tokens: Token[]): void {
    this.changes.pause();
    this.eol = /\r\n/.test(text) ? '\r\n' : '\n';
    this.sheets.begin(shownBlocks(tokens));
  }

  // The chunks of the document from now on, and the nodes each shows.
  private own(chunks: Chunk[]): void {
    this.chunks = chunks;
    this.owner = new WeakMap();
    for (const chunk of chunks) for (const node of chunk.nodes) this.owner.set(node, chunk);
  }

  // The same surface and map as load() in the end, but a large document
  // shows its first part now and the rest follows in slices of time
  // (loader.ts).
  loadProgressively(text: string, options: ProgressiveLoad = {}): void {
    this.loader.cancel();
    const tokens = lexMarkdown(text);
    this.links = tokens.links;
    if (!loadsInParts(text, tokens)) {
      this.loadTokens(text, tokens);
      options.prepare?.(this.surface);
      options.done?.();
      return;
    }
    this.begin(text, tokens);
    this.own([]);
    this.changes.settle();
    this.text = null;
    this.surface.replaceChildren();
    this.loader.start(text, tokens, options);
  }

  // Whether part of the document is still to come into the surface.
  get pending(): boolean {
    return this.loader.pending;
  }

  // Whether the document loaded is a long one, its blocks in sheets.
  get long(): boolean {
    return this.sheets.long;
  }

  // Puts the rest of a document still loading into the surface at once:
  // before an edit, a command, a search or a write-back, which must all see
  // (and keep) the whole document.
  finish(): void {
    this.loader.finish();
  }

  appendGroups(
    groups: Group[],
    raws: string[],
    more: boolean,
    prepare?: (content: ParentNode) => void,
  ): boolean {
    const boxes = renderEachAlone(groups, more);
    if (!boxes) return false;
    const content = this.surface.ownerDocument.createDocumentFragment();
    this.append(chunksOfBoxes(boxes, raws, content), content, prepare);
    return true;
  }

  appendRest(tokens: Token[], raw: string, prepare?: (content: ParentNode) => void): void {
    const groups = groupTokens(tokens);
    const content = sanitizeToFragment(groups.map((g) => g.html).join(''));
    this.append([{ raw, nodes: meaningfulChildren(content) }], content, prepare);
  }

  private append(chunks: Chunk[], content: DocumentFragment, prepare?: (content: ParentNode) => void): void {
    for (const chunk of chunks) for (const node of chunk.nodes) this.owner.set(node, chunk);
    prepare?.(content);
    this.quietly(() => {
      this.chunks.push(...chunks);
      this.text = null;
      this.sheets.place(content);
    });
  }

  reload(text: string, tokens: Token[], prepare?: (content: ParentNode) => void): void {
    const watching = this.changes.watching;
    this.quietly(() => this.loadTokens(text, tokens));
    prepare?.(this.surface);
    if (watching) this.watch();
  }

  edited(): boolean {
    return this.hasChanges();
  }

  quietly(change: () => void): void {
    this.changes.quietly(change);
  }

  // Starts watching after the caller has finished its own adjustments of the
  // loaded surface (link targets), which are no edits.
  watch(): void {
    this.changes.watch();
  }

  stop(): void {
    this.changes.pause();
    this.loader.cancel();
  }

  // A change that is no mutation, such as ticking a checkbox.
  touch(node: Node): void {
    this.changes.touch(node);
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

  // An edit the caller carried into the source itself (a replacement of
  // words, or its undo), right after making it: `edit` is given the source of
  // the block showing each of `nodes` and gives its new source, or null to
  // leave that block to the conversion.
  carrySources(nodes: Iterable<Node>, edit: (source: string, shown: readonly Node[]) => string | null): void {
    this.changes.catchUp();
    const chunks = new Set<Chunk>();
    for (const node of nodes) {
      const chunk = this.owner.get(this.sheets.topLevel(node) ?? node);
      if (chunk && chunk.nodes.length) chunks.add(chunk);
    }
    for (const chunk of chunks) {
      const source = edit(chunk.raw, chunk.nodes);
      if (source === null) continue;
      chunk.raw = source;
      chunk.converted = undefined;
      this.changes.dirty.delete(chunk);
    }
    this.text = null;
  }

  // Whether anything changed since the last load or write-back.
  hasChanges(): boolean {
    this.changes.catchUp();
    return this.changes.changed;
  }

  // The new source text: untouched chunks verbatim, edited runs converted.
  // While the rest of a document is still loading (only typing within what
  // is shown gets here then), the rest's source follows the text as it
  // stands, and the rest keeps coming in behind the edit.
  writeBack(): string {
    this.changes.catchUp();
    const quick = this.writeBackOne();
    if (quick !== null) return quick;
    const written = writeAll({
      chunks: this.chunks,
      blocks: this.sheets.blocks(),
      chunkOf: (node) => this.owner.get(node),
      dirty: this.changes.dirty,
      eol: this.eol,
      links: this.links,
      rest: this.loader.pending ? this.loader.rest() : null,
    });
    this.chunks = written.chunks;
    // Untouched chunks keep their nodes; only the converted ones take theirs.
    for (const chunk of written.made) for (const node of chunk.nodes) this.owner.set(node, chunk);
    this.changes.settle();
    this.text = written.text;
    return written.text;
  }

  // The first write-back after a load runs code the engine has not compiled
  // yet: in WebKit it took 26 ms against 4 ms for the next ones, a frame
  // lost on the first pause in typing. Rehearsed on a short paragraph while
  // nobody types, with an edit, and the results dropped.
  rehearse(): void {
    const index = this.chunks.findIndex(
      (chunk) =>
        chunk.nodes.length === 1 &&
        chunk.nodes[0].nodeName === 'P' &&
        chunk.raw.length < 400 &&
        !(chunk.nodes[0] as Element).querySelector('img,.vlx-math'),
    );
    if (index < 0) return;
    const chunk = this.chunks[index];
    const converted = toMarkdown(cleanNodes(chunk.nodes));
    if (converted)
      carryIntoSource([chunk], { first: index === 0, links: this.links }, converted + ' x', chunk.nodes);
  }

  // The text the chunks add up to, and the source still to load after them.
  private joined(): string {
    return this.chunks.map((each) => each.raw).join('') + this.loader.rest();
  }

  // The common case while typing: one block changed where it stands and no
  // top-level node came or went. Its new Markdown is spliced into the last
  // text, with the same separation writeBack() gives it, so the cost follows
  // the block and not the document. Anything else takes the general way.
  private writeBackOne(): string | null {
    if (this.changes.reshaped || this.changes.dirty.size !== 1) return null;
    const [chunk] = this.changes.dirty;
    if (!chunk.nodes.length || !chunk.nodes.every((node) => this.sheets.holdsBlocks(node.parentNode)))
      return null;
    let at = 0;
    let i = 0;
    for (; i < this.chunks.length && this.chunks[i] !== chunk; i++) at += this.chunks[i].raw.length;
    if (i === this.chunks.length) return null;
    const converted = toMarkdown(cleanNodes(chunk.nodes));
    if (!converted) return null;
    const source = carryIntoSource([chunk], { first: i === 0, links: this.links }, converted, chunk.nodes);
    const body = (source ?? converted).replace(/\n/g, this.eol);
    const whole = this.text ?? this.joined();
    // The same text object (compared by identity first), chunk and place:
    // the pieces are what cutting it would give.
    const last = this.spliced;
    const again = last !== null && last.chunk === chunk && last.at === at && last.text === whole;
    const before = again ? last.before : whole.slice(0, at);
    const rest = again ? last.rest : whole.slice(at + chunk.raw.length);
    // An edit carried into the block's source keeps the block's separation
    // from its neighbours, which are the same as before.
    const fitted =
      source !== null
        ? body + trailingSpace(chunk.raw)
        : separate(
            body,
            before,
            trailingSpace(chunk.raw),
            i === this.chunks.length - 1 && !this.loader.pending,
            this.eol,
          );
    const text = before + fitted + rest;
    chunk.raw = fitted;
    chunk.converted = source === null ? undefined : converted;
    this.changes.settle();
    this.text = text;
    this.spliced = { text, chunk, at, before, rest };
    return text;
  }
}
