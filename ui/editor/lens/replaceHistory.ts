// Replacements in the Visual lens change the data of text nodes directly:
// thousands of occurrences go in at once, and no element is added, moved or
// removed. The engine's own undo history does not see such changes, so each
// replacement is an undo step of its own here, taken before the engine's
// history while the surface is as the replacement left it.
import type { NodeEdit } from '../find';

// The source of one block before and after a replacement that was made in
// the source too (the first node the block shows names it).
export interface CarriedSource {
  node: Node;
  before: string;
  after: string;
}

interface Step {
  edits: NodeEdit[];
  // Blocks whose new source the replacement wrote itself: their undo and
  // redo give the source back the same way, without a conversion.
  sources: CarriedSource[];
  // The surface as this step left it: an edit made since (and undone again)
  // is told apart from one still standing on top of the step. Taken once the
  // page is idle (serialising a long document is not free); null until then.
  html: string | null;
}

const isMod = (event: KeyboardEvent) => (event.ctrlKey || event.metaKey) && !event.altKey;

export class ReplaceHistory {
  private undone: Step[] = [];
  private redone: Step[] = [];
  // Whether anything but a step of this history changed the surface since
  // the last one.
  private touched = false;
  private observer: MutationObserver;

  constructor(
    private surface: HTMLElement,
    // Sets the sources of blocks to one side of a step, right after the step
    // changed their text.
    private carry: (sources: CarriedSource[], side: 'before' | 'after') => void = () => {},
  ) {
    this.observer = new MutationObserver((records) => {
      if (records.some((record) => !this.isLayout(record))) this.touched = true;
    });
    this.observer.observe(surface, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  // Applies a replacement and records it. `carried` then makes it in the
  // sources it can and tells which.
  apply(edits: NodeEdit[], carried: () => CarriedSource[] = () => []): void {
    if (!edits.length) return;
    this.settle();
    for (const edit of edits) edit.node.data = edit.after;
    this.undone.push(this.step(edits, carried()));
    this.redone = [];
  }

  // Undoes the last replacement when nothing else changed the surface after
  // it; false leaves the undo to the engine.
  undo(): boolean {
    const step = this.undone.at(-1);
    if (!step || !this.standing(step, 'after')) return false;
    this.undone.pop();
    for (let i = step.edits.length - 1; i >= 0; i--) step.edits[i].node.data = step.edits[i].before;
    if (step.sources.length) this.carry(step.sources, 'before');
    this.redone.push(this.step(step.edits, step.sources));
    return true;
  }

  redo(): boolean {
    const step = this.redone.at(-1);
    if (!step || !this.standing(step, 'before')) return false;
    this.redone.pop();
    for (const edit of step.edits) edit.node.data = edit.after;
    if (step.sources.length) this.carry(step.sources, 'after');
    this.undone.push(this.step(step.edits, step.sources));
    return true;
  }

  // The undo and redo keys, and the engine's own undo and redo (a menu),
  // in the surface. True when a step of this history was taken.
  handle(event: Event): boolean {
    let kind: 'undo' | 'redo' | null = null;
    if (event instanceof KeyboardEvent && isMod(event)) {
      const key = event.key.toLowerCase();
      if (key === 'z') kind = event.shiftKey ? 'redo' : 'undo';
      else if (key === 'y' && !event.shiftKey) kind = 'redo';
    } else if (event instanceof InputEvent) {
      if (event.inputType === 'historyUndo') kind = 'undo';
      else if (event.inputType === 'historyRedo') kind = 'redo';
    }
    if (!kind || !(kind === 'undo' ? this.undo() : this.redo())) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    return true;
  }

  // A new document in the surface: the steps are of the old one.
  forget(): void {
    this.undone = [];
    this.redone = [];
    this.settle();
  }

  destroy(): void {
    this.observer.disconnect();
    this.forget();
  }

  // Which sheets of a long document are laid out (blocks/sheets.ts) is no edit.
  private isSheet(node: Node): boolean {
    return node.parentNode === this.surface && node instanceof Element && node.classList.contains('sheet');
  }

  private isLayout(record: MutationRecord): boolean {
    return record.type === 'attributes' && this.isSheet(record.target);
  }

  private markup(): string {
    let html = '';
    for (const node of Array.from(this.surface.childNodes)) {
      if (this.isSheet(node)) html += (node as Element).innerHTML;
      else html += node instanceof Element ? node.outerHTML : (node.nodeValue ?? '');
    }
    return html;
  }

  // A step as the surface stands now; its snapshot follows when the page is
  // idle, unless something else changed the surface first.
  private step(edits: NodeEdit[], sources: CarriedSource[]): Step {
    this.settle();
    const step: Step = { edits, sources, html: null };
    const take = () => {
      if (this.observer.takeRecords().some((record) => !this.isLayout(record))) this.touched = true;
      if (!this.touched) step.html = this.markup();
    };
    if (typeof requestIdleCallback === 'function') requestIdleCallback(take, { timeout: 1000 });
    else window.setTimeout(take, 200);
    return step;
  }

  private settle(): void {
    this.observer.takeRecords();
    this.touched = false;
  }

  // Whether the surface is as the step left it (or found it, for a redo).
  private standing(step: Step, side: 'after' | 'before'): boolean {
    if (this.observer.takeRecords().some((record) => !this.isLayout(record))) this.touched = true;
    for (const edit of step.edits) if (!edit.node.isConnected || edit.node.data !== edit[side]) return false;
    return !this.touched || (step.html !== null && this.markup() === step.html);
  }
}
