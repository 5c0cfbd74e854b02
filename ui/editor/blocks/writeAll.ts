// The general write-back: the surface's top-level blocks against the chunks
// they were loaded from. Untouched chunks are kept verbatim; each run of
// changed or new blocks is converted (or its edit carried into the source it
// replaces) and separated from its neighbours as the text it replaced was.
import { separate, trailingSpace } from '../chunks/source';
import { cleanNodes, toMarkdown } from '../markdown/writeback';
import { carryIntoSource, type PieceOf } from './carrySource';
import type { Chunk } from './mapping';

export interface WriteState {
  // The chunks in source order, and the top-level blocks now shown.
  chunks: Chunk[];
  blocks: Node[];
  chunkOf: (node: Node) => Chunk | undefined;
  // The chunks whose blocks changed.
  dirty: ReadonlySet<Chunk>;
  eol: string;
  links: PieceOf['links'];
  // The source of a document still loading that follows the chunks; null
  // when all of it is in.
  rest: string | null;
}

export interface Written {
  text: string;
  // The chunks of the text, and those made by this write-back (whose nodes
  // are now theirs).
  chunks: Chunk[];
  made: Chunk[];
}

export function writeAll(state: WriteState): Written {
  const { chunks, blocks: kids } = state;
  const index = new Map(chunks.map((chunk, i) => [chunk, i]));

  type Piece = { chunk: Chunk; edited: false } | { nodes: Node[]; owned: number[]; edited: true };
  const pieces: Piece[] = [];
  let run: { nodes: Node[]; owned: number[]; edited: true } | null = null;
  for (let i = 0; i < kids.length;) {
    const chunk = state.chunkOf(kids[i]);
    const intact =
      chunk !== undefined &&
      !state.dirty.has(chunk) &&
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
    for (; next < upTo; next++) if (chunks[next].nodes.length === 0) out.push(chunks[next]);
  };
  const edits = new Map<Chunk, Chunk[]>();
  // Converted runs whose edit was carried into their own source.
  const carried = new Set<Chunk>();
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
    const replaced = owned.map((i) => chunks[i]);
    const converted = toMarkdown(cleanNodes(piece.nodes));
    const chunk: Chunk = { raw: converted, nodes: piece.nodes };
    const span = new Set(owned);
    if (span.size && last - first + 1 === span.size && replaced.every((each) => each.nodes.length)) {
      const source = carryIntoSource(
        chunks.slice(first, last + 1),
        { first: first === 0, links: state.links },
        converted,
        piece.nodes,
      );
      if (source !== null) {
        Object.assign(chunk, { raw: source, converted });
        carried.add(chunk);
      }
    }
    edits.set(chunk, replaced);
    out.push(chunk);
    // Definitions that sat between the replaced chunks follow the edit.
    for (let i = Math.max(next, first); i <= last; i++) if (chunks[i].nodes.length === 0) out.push(chunks[i]);
    next = Math.max(next, last + 1);
  }
  flushInvisible(chunks.length);

  // Separate converted text from its neighbours by a blank line, reusing the
  // blank lines of what it replaced.
  let text = '';
  const trailing = trailingSpace(chunks.at(-1)?.raw ?? '');
  out.forEach((chunk, i) => {
    const replaced = edits.get(chunk);
    if (replaced && carried.has(chunk)) {
      // Its own source between the same neighbours as before keeps the
      // separation it had; new neighbours get a blank line.
      const was = index.get(replaced[0]) ?? -1;
      const after = trailingSpace(replaced.at(-1)?.raw ?? '');
      const samePrevious = was > 0 ? out[i - 1] === chunks[was - 1] : i === 0;
      const sameNext = out[i + 1] === chunks[(index.get(replaced.at(-1)!) ?? -2) + 1];
      const body = chunk.raw.replace(/\n/g, state.eol);
      const isLast = i === out.length - 1 && state.rest === null;
      chunk.raw =
        samePrevious && (sameNext || isLast) ? body + after : separate(body, text, after, isLast, state.eol);
    } else if (replaced) {
      const isLast = i === out.length - 1 && state.rest === null;
      const after = trailingSpace(replaced.at(-1)?.raw ?? '');
      chunk.raw = separate(
        chunk.raw.replace(/\n/g, state.eol),
        text,
        isLast ? after || trailing : after,
        isLast,
        state.eol,
      );
    }
    text += chunk.raw;
  });
  if (state.rest !== null) text += state.rest;

  return {
    text,
    chunks: out.filter((chunk) => chunk.raw !== '' || chunk.nodes.length > 0),
    made: [...edits.keys()],
  };
}
