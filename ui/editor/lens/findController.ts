// Find and replace over whichever lens is showing: every occurrence of the
// query in the lens's text, one of them current, shown by the lens.
import {
  compileQuery,
  crossesBreak,
  defaultFindOptions,
  expandReplacement,
  findMatches,
  type FindOptions,
  type Match,
} from '../find';
import type { FindSearch, Lens } from './types';

export interface FindReport {
  // "3/12", "0/0", "–/12" (matches, none of them current), or empty without
  // a query.
  count: string;
  // Why the query cannot be searched (a bad expression), or empty.
  error: string;
}

export interface ReplaceResult {
  replaced: number;
  // Occurrences left as they were: they run over the edge of a block.
  skipped: number;
}

export class FindController {
  private matches: Match[] = [];
  private current = -1;
  private query = '';
  private text = '';
  private breaks: readonly number[] = [];
  private pattern: RegExp | null = null;
  options: FindOptions = { ...defaultFindOptions };

  constructor(
    private lens: () => Lens | null,
    private report: (report: FindReport) => void,
  ) {}

  // Searches from the top, showing the first match. `input`: the query field,
  // which keeps the focus while the user types in it.
  // `at` picks the match to show instead: the one at that offset of the
  // source (Raw), or the nth (Visual, whose text is the rendering's).
  search(query: string, input: HTMLElement | null, at?: { offset: number; nth: number }): void {
    this.query = query;
    this.reset();
    if (!this.collect()) return;
    if (!this.matches.length) {
      this.report({ count: '0/0', error: '' });
      return;
    }
    this.current = 0;
    if (at) {
      const raw = this.lens()?.kind === 'raw';
      const index = raw ? this.matches.findIndex((m) => m.start >= at.offset) : at.nth;
      this.current = Math.max(0, Math.min(index === -1 ? 0 : index, this.matches.length - 1));
    }
    this.show(input);
  }

  // New options search the last query again.
  setOptions(options: FindOptions, input: HTMLElement | null): void {
    this.options = { ...options };
    this.search(this.query, input);
  }

  step(delta: 1 | -1, input: HTMLElement | null): void {
    const total = this.matches.length;
    if (!total) return;
    if (this.current === -1) this.current = delta === 1 ? 0 : total - 1;
    else this.current = (this.current + delta + total) % total;
    this.show(input);
  }

  // Replaces the current occurrence (searched again first, since the text
  // may have changed since) and shows the next one.
  replace(replacement: string, input: HTMLElement | null): ReplaceResult {
    const lens = this.lens();
    const at = this.matches[this.current]?.start ?? this.matches[0]?.start ?? 0;
    this.reset();
    if (!lens || !this.collect()) return { replaced: 0, skipped: 0 };
    if (!this.matches.length) {
      this.report({ count: '0/0', error: '' });
      return { replaced: 0, skipped: 0 };
    }
    let index = this.matches.findIndex((m) => m.start >= at);
    if (index === -1) index = 0;
    const match = this.matches[index];
    const text = expandReplacement(replacement, this.text, match, this.options.regex);
    const replaced = this.applicable(match)
      ? lens.find.replace([{ start: match.start, end: match.end, text }], this.found())
      : 0;
    // The search goes on after what was put in, or after the occurrence left.
    const next = replaced ? match.start + text.length + (match.end === match.start ? 1 : 0) : match.end + 1;
    this.reset();
    this.collect();
    if (!this.matches.length) {
      this.report({ count: '0/0', error: '' });
    } else {
      const after = this.matches.findIndex((m) => m.start >= next);
      this.current = after === -1 ? 0 : after;
      this.show(input);
    }
    return { replaced, skipped: replaced ? 0 : 1 };
  }

  // Replaces every occurrence as one step of the lens's undo history.
  replaceAll(replacement: string): ReplaceResult {
    const lens = this.lens();
    this.reset();
    if (!lens || !this.collect() || !this.matches.length) {
      if (this.query && !this.matches.length) this.report({ count: '0/0', error: '' });
      return { replaced: 0, skipped: 0 };
    }
    const wanted = this.matches.filter((m) => this.applicable(m));
    const edits = wanted.map((m) => ({
      start: m.start,
      end: m.end,
      text: expandReplacement(replacement, this.text, m, this.options.regex),
    }));
    const replaced = edits.length ? lens.find.replace(edits, this.found()) : 0;
    const skipped = this.matches.length - replaced;
    this.reset();
    this.collect();
    this.report({ count: this.matches.length ? `–/${this.matches.length}` : '0/0', error: '' });
    return { replaced, skipped };
  }

  // Forgets the matches and their marks; the selection and the view stay at
  // the current match.
  reset(): void {
    this.matches = [];
    this.current = -1;
    this.lens()?.find.clear();
  }

  // Find closes: the lens takes the focus back at the current match, or where
  // its selection was, without moving the view.
  close(): void {
    const lens = this.lens();
    const match = this.matches[this.current];
    this.reset();
    if (!lens) return;
    if (match === undefined) lens.focus();
    else lens.find.settle(match.start, match.end);
  }

  // Every match of the query in the lens's text now. False when there is
  // nothing to search (no query, no lens, a bad expression: reported).
  private collect(): boolean {
    const lens = this.lens();
    if (!this.query || !lens) {
      this.report({ count: '', error: '' });
      return false;
    }
    const compiled = compileQuery(this.query, this.options);
    if (!compiled.pattern) {
      this.report({ count: '', error: compiled.error });
      return false;
    }
    this.text = lens.find.text();
    this.breaks = lens.find.breaks();
    this.pattern = compiled.pattern;
    this.matches = findMatches(this.text, compiled.pattern, this.options, this.breaks);
    return true;
  }

  // What found the matches, for a lens that repeats the replacement in
  // the source.
  private found(): FindSearch | undefined {
    if (!this.pattern) return undefined;
    return { pattern: this.pattern, options: { ...this.options }, matches: this.matches };
  }

  private applicable(match: Match): boolean {
    return !crossesBreak(this.breaks, match.start, match.end);
  }

  private show(input: HTMLElement | null): void {
    const match = this.matches[this.current];
    this.report({ count: `${this.current + 1}/${this.matches.length}`, error: '' });
    const typing = input !== null && document.activeElement === input;
    this.lens()?.find.show(match.start, match.end, typing ? input : null);
  }
}
