// An edit of blocks carried into their own source, changing only what the
// edit changed, instead of writing the blocks as converted.
import { marked, type TokensList } from 'marked';
import { carryEdit } from '../chunks/carry';
import { trailingSpace } from '../chunks/source';
import { lexPiece, sanitizeToFragment } from '../markdown/render';
import { cleanNodes, toMarkdown } from '../markdown/writeback';
import { meaningfulChildren, type Chunk } from './mapping';

// Carrying reads a block's source again at each write-back; a block larger
// than this (a huge table or code block) is written as converted instead,
// so that typing in it stays quick.
const CARRY_LIMIT = 64_000;

// How many characters of a block's source an edit may rewrite beyond its
// own before another way of carrying it is tried.
const NEAR = 200;

// Where a piece of source stands in its document: whether it is the first
// piece (which may hold front matter), and the document's link definitions,
// so that a block read again on its own resolves its reference links as it
// did inside the document.
export interface PieceOf {
  first: boolean;
  links: TokensList['links'];
}

// Blocks as the markup they show, without what the page adds to it or takes
// from it (link targets, what may be edited, ids the page already uses).
const pageAttributes = ['target', 'rel', 'contenteditable', 'id'];
function markupOf(nodes: Node[]): string {
  const box = document.createElement('template');
  box.innerHTML = cleanNodes(nodes);
  for (const element of Array.from(box.content.querySelectorAll(pageAttributes.map((a) => `[${a}]`).join())))
    for (const name of pageAttributes) element.removeAttribute(name);
  return box.innerHTML;
}

// The nodes a piece of source renders to on its own in its document.
function render(source: string, piece: PieceOf): Node[] {
  return meaningfulChildren(sanitizeToFragment(marked.parser(lexPiece(source, piece.links, piece.first))));
}

// What a piece of source converts to when rendered on its own in its
// document.
function convert(source: string, piece: PieceOf): string {
  return toMarkdown(cleanNodes(render(source, piece)));
}

// The source of `chunks` (side by side in the document) with the edit that
// made their blocks convert to `after` (showing as `nodes`) carried into it,
// changing only what the edit changed; null where that cannot be done
// faithfully. Whatever is returned reads, rendered and converted again,
// exactly as `after`: an edit placed tightly, or as whole words where a
// tight one would change the meaning of the syntax around it, else nothing.
export function carryIntoSource(
  chunks: Chunk[],
  piece: PieceOf,
  after: string,
  nodes: Node[],
): string | null {
  const source = chunks
    .map((chunk) => chunk.raw)
    .join('')
    .replace(/\r\n?/g, '\n');
  const body = source.slice(0, source.length - trailingSpace(source).length);
  if (!body || body.length > CARRY_LIMIT) return null;
  const before = (chunks.length === 1 ? chunks[0].converted : undefined) ?? convert(body, piece);
  if (before === after) return body;
  // Source that shows nothing (a lone "#") has nothing to keep.
  if (!before) return null;
  // The carried text must read as `after` and show no more blocks than
  // the surface does: a conversion cannot see a block that shows nothing.
  const reads = (text: string) =>
    convert(text, piece) === after && render(text, piece).length <= nodes.length;
  const inMarkdown = (reach: number): string | null => {
    // Escapes the converter added are dropped where the text reads the same.
    const escapes = after.includes('\\');
    for (const wordwise of [false, true]) {
      for (const unescape of escapes ? [true, false] : [false]) {
        const text = carryEdit(body, before, after, { wordwise, unescape, reach });
        if (text !== null && reads(text)) return text;
      }
    }
    return null;
  };
  // An edit inside HTML the document wrote would be carried as Markdown
  // only by rewriting the HTML around it as Markdown: there it is carried
  // as markup into the markup.
  const inMarkup = (): string | null => {
    if (!body.includes('<')) return null;
    const was = markupOf(render(body, piece));
    const now = markupOf(nodes);
    const text = carryEdit(body, was, now, { reach: NEAR });
    return text !== null && markupOf(render(text, piece)) === now && reads(text) ? text : null;
  };
  return inMarkdown(NEAR) ?? inMarkup() ?? inMarkdown(Infinity);
}
