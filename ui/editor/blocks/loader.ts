// A large document shows its first part at once and takes the rest in short
// slices of time after the first paint: styling, laying out and painting a
// megabyte of nodes in one go kept the first screen (and every key) waiting.
import type { Token } from 'marked';
import { groupLength, normalisedLength, originalSlice, readGroup, type Group } from '../chunks/source';

const PROGRESSIVE_FROM = 64_000;
const FIRST_PART = 16_000;
const PART = 4_000;
// Every frame in between styles the new blocks and checks every block of the
// surface against the view, so few long-ish slices (each still well under a
// long task) load a megabyte far sooner than many short ones.
const SLICE_MS = 35;
// Before the first part has been painted the rest waits for a frame; a page
// that draws no frames (hidden) still gets it after this long.
const FIRST_PAINT_WAIT_MS = 100;

export interface ProgressiveLoad {
  // Adjusts each part before it goes into the surface (link targets).
  prepare?: (content: ParentNode) => void;
  // The whole document is in the surface.
  done?: () => void;
  // A later part could not be rendered; the surface holds what came before.
  failed?: (error: unknown) => void;
}

// Whether `text`, lexed into `tokens`, is loaded in parts: a long text whose
// tokens cover it (the parts are cut from the text by their lengths).
export function loadsInParts(text: string, tokens: Token[]): boolean {
  if (text.length < PROGRESSIVE_FROM) return false;
  return tokens.reduce((n, t) => n + t.raw.length, 0) === normalisedLength(text);
}

// The groups of a part: from token `next` until about `size` characters of
// source, and the token after them.
export function nextPart(tokens: Token[], next: number, size: number): [Group[], number] {
  const groups: Group[] = [];
  let length = 0;
  while (next < tokens.length && length < size) {
    const [group, after] = readGroup(tokens, next);
    groups.push(group);
    length += groupLength(group);
    next = after;
  }
  return [groups, next];
}

// What the loader puts the parts into: the block map.
export interface PartTarget {
  // Renders `groups` and appends them, each with its source from `raws`.
  // False, with nothing changed, when they do not render apart from what
  // follows them (`more`).
  appendGroups(
    groups: Group[],
    raws: string[],
    more: boolean,
    prepare?: (content: ParentNode) => void,
  ): boolean;
  // Appends the rest of the document as one chunk of source `raw`.
  appendRest(tokens: Token[], raw: string, prepare?: (content: ParentNode) => void): void;
  // Loads the whole document again at once.
  reload(text: string, tokens: Token[], prepare?: (content: ParentNode) => void): void;
  // Whether the surface was edited since it was loaded.
  edited(): boolean;
  // Changes the surface as loading, not as an edit.
  quietly(change: () => void): void;
}

interface Loading {
  text: string;
  tokens: Token[];
  // The next token to render, and where its source starts in `text`.
  next: number;
  at: number;
  crlf: boolean;
  options: ProgressiveLoad;
  // Whether the surface was edited before the rest came in.
  edited: boolean;
  timer: number | null;
  frame: number | null;
}

// Each part is rendered like a whole load renders the document (balanced
// groups, one pass of the sanitiser), so the parts side by side are the whole
// rendering; references resolve because the whole text is lexed first. While
// the rest is pending the surface carries aria-busy, and finish() must run
// before anything but typing within what is shown edits, searches or writes
// back (a write-back of such typing splices the rest's source in as it
// stands).
export class PartLoader {
  private loading: Loading | null = null;

  constructor(
    private surface: HTMLElement,
    private target: PartTarget,
  ) {}

  // Starts with the first part of `text` in an empty surface.
  start(text: string, tokens: Token[], options: ProgressiveLoad): void {
    const loading: Loading = {
      text,
      tokens,
      next: 0,
      at: 0,
      crlf: text.includes('\r'),
      options,
      edited: false,
      timer: null,
      frame: null,
    };
    this.loading = loading;
    if (!this.appendPart(FIRST_PART)) {
      this.loadWhole();
      return;
    }
    if (loading.next >= tokens.length) {
      this.complete();
      return;
    }
    this.surface.setAttribute('aria-busy', 'true');
    const start = () => {
      if (this.loading !== loading) return;
      if (loading.frame !== null) cancelAnimationFrame(loading.frame);
      if (loading.timer !== null) window.clearTimeout(loading.timer);
      loading.frame = null;
      loading.timer = window.setTimeout(() => this.step(), 0);
    };
    loading.frame = requestAnimationFrame(start);
    loading.timer = window.setTimeout(start, FIRST_PAINT_WAIT_MS);
  }

  // Whether part of the document is still to come into the surface.
  get pending(): boolean {
    return this.loading !== null;
  }

  // The source still to come.
  rest(): string {
    return this.loading ? this.loading.text.slice(this.loading.at) : '';
  }

  // The surface was edited while the rest is still to come.
  noteEdit(): void {
    if (this.loading) this.loading.edited = true;
  }

  // Puts the rest of a document still loading into the surface at once:
  // before an edit, a command, a search or a write-back, which must all see
  // (and keep) the whole document.
  finish(): void {
    const loading = this.loading;
    if (!loading) return;
    this.clearTimers(loading);
    try {
      this.appendRest();
    } catch (error) {
      this.cancel();
      loading.options.failed?.(error);
    }
  }

  cancel(): void {
    const loading = this.loading;
    if (!loading) return;
    this.clearTimers(loading);
    this.loading = null;
    this.surface.removeAttribute('aria-busy');
  }

  private step(): void {
    const loading = this.loading;
    if (!loading) return;
    loading.timer = null;
    const start = performance.now();
    try {
      while (this.loading === loading && loading.next < loading.tokens.length) {
        if (performance.now() - start >= SLICE_MS) {
          loading.timer = window.setTimeout(() => this.step(), 0);
          return;
        }
        if (!this.appendPart(PART)) this.appendRest();
      }
      if (this.loading === loading) this.complete();
    } catch (error) {
      this.cancel();
      loading.options.failed?.(error);
    }
  }

  // The groups from the next token until about `size` characters of source,
  // appended. False, with nothing changed, when they do not render apart
  // from what follows them.
  private appendPart(size: number): boolean {
    const loading = this.loading!;
    const [groups, next] = nextPart(loading.tokens, loading.next, size);
    let at = loading.at;
    const raws = groups.map((group) => {
      const [raw, after] = originalSlice(loading.text, at, groupLength(group), loading.crlf);
      at = after;
      return raw;
    });
    const more = next < loading.tokens.length;
    if (!this.target.appendGroups(groups, raws, more, loading.options.prepare)) return false;
    loading.at = at;
    loading.next = next;
    return true;
  }

  // The rest of the document in one part. Where it does not render apart
  // from what is already shown, the whole document is loaded again, unless
  // something was edited already: then the rest goes in as one chunk.
  private appendRest(): void {
    const loading = this.loading!;
    if (loading.next < loading.tokens.length && !this.appendPart(Infinity)) {
      if (!this.target.edited() && !loading.edited) {
        this.loadWhole();
        return;
      }
      this.target.appendRest(
        loading.tokens.slice(loading.next),
        loading.text.slice(loading.at),
        loading.options.prepare,
      );
      loading.next = loading.tokens.length;
    }
    this.complete();
  }

  private loadWhole(): void {
    const loading = this.loading!;
    this.target.reload(loading.text, loading.tokens, loading.options.prepare);
    this.complete();
  }

  private complete(): void {
    const loading = this.loading;
    if (!loading) return;
    this.clearTimers(loading);
    this.loading = null;
    // The caller's own adjustments (a class) are no edits either.
    this.target.quietly(() => {
      this.surface.removeAttribute('aria-busy');
      loading.options.done?.();
    });
  }

  private clearTimers(loading: Loading): void {
    if (loading.timer !== null) window.clearTimeout(loading.timer);
    if (loading.frame !== null) cancelAnimationFrame(loading.frame);
    loading.timer = null;
    loading.frame = null;
  }
}
