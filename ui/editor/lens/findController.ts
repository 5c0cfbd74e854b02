// Find over whichever lens is showing: every occurrence of the query in the
// lens's text, one of them current, shown by the lens.
import { findAll } from '../find';
import type { Lens } from './types';

export class FindController {
  private matches: number[] = [];
  private current = -1;
  private length = 0;

  constructor(
    private lens: () => Lens | null,
    // The count to show: "3/12", "0/0", or empty without a query.
    private report: (count: string) => void,
  ) {}

  // Searches from the top, showing the first match. `input`: the query field,
  // which keeps the focus while the user types in it.
  search(query: string, input: HTMLElement | null): void {
    const lens = this.lens();
    this.reset();
    if (!query || !lens) {
      this.report('');
      return;
    }
    this.length = query.length;
    this.matches = findAll(lens.find.text(), query);
    if (!this.matches.length) {
      this.report('0/0');
      return;
    }
    this.current = 0;
    this.show(input);
  }

  step(delta: 1 | -1, input: HTMLElement | null): void {
    const total = this.matches.length;
    if (!total) return;
    this.current = (this.current + delta + total) % total;
    this.show(input);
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
    const start = this.matches[this.current];
    const length = this.length;
    this.reset();
    if (!lens) return;
    if (start === undefined) lens.focus();
    else lens.find.settle(start, start + length);
  }

  private show(input: HTMLElement | null): void {
    const start = this.matches[this.current];
    this.report(`${this.current + 1}/${this.matches.length}`);
    const typing = input !== null && document.activeElement === input;
    this.lens()?.find.show(start, start + this.length, typing ? input : null);
  }
}
