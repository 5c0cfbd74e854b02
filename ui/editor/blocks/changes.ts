// What the user changed in the surface since it was loaded or last written
// back, as a mutation observer sees it: the chunks whose nodes changed, and
// whether top-level nodes came or went.
import type { Chunk } from './mapping';
import type { Sheets } from './sheets';

export class Changes {
  private observer: MutationObserver;
  private watchingNow = false;
  // The chunks whose nodes changed.
  readonly dirty = new Set<Chunk>();
  // Whether anything changed at all.
  changed = false;
  // Whether top-level nodes came or went since the map was last in step
  // with the surface.
  reshaped = true;

  constructor(
    private surface: HTMLElement,
    private sheets: Sheets,
    // The chunk that shows a top-level node.
    private chunkOf: (node: Node) => Chunk | undefined,
    // Told of every change that counts as an edit.
    private edited: () => void,
  ) {
    this.observer = new MutationObserver((records) => this.absorb(records));
  }

  get watching(): boolean {
    return this.watchingNow;
  }

  // Starts watching after the caller has finished its own adjustments of the
  // loaded surface (link targets), which are no edits.
  watch(): void {
    this.watchingNow = true;
    this.observer.takeRecords();
    this.observer.observe(this.surface, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
    });
  }

  pause(): void {
    this.watchingNow = false;
    this.observer.disconnect();
  }

  // Takes in what the observer saw and has not reported yet.
  catchUp(): void {
    this.absorb(this.observer.takeRecords());
  }

  // Changes the surface as loading, not as an edit: what the observer saw
  // before is taken in first, what the change itself causes is dropped.
  quietly(change: () => void): void {
    this.catchUp();
    change();
    this.observer.takeRecords();
  }

  // The map is in step with the surface again.
  settle(): void {
    this.dirty.clear();
    this.changed = false;
    this.reshaped = false;
  }

  // A change that is no mutation, such as ticking a checkbox.
  touch(node: Node): void {
    this.changed = true;
    this.mark(this.sheets.topLevel(node));
  }

  private absorb(records: MutationRecord[]): void {
    for (const record of records) {
      // Which sheets are laid out is no edit.
      if (record.type === 'attributes' && this.sheets.madeHere(record.target)) continue;
      this.changed = true;
      this.edited();
      if (record.target === this.surface || this.sheets.madeHere(record.target)) {
        if (record.type !== 'childList') continue;
        this.reshaped = true;
        record.removedNodes.forEach((node) => this.mark(node));
        continue;
      }
      this.mark(this.sheets.topLevel(record.target));
    }
  }

  private mark(node: Node | null): void {
    // A sheet that went took its blocks with it.
    if (node && this.sheets.madeHere(node)) node.childNodes.forEach((block) => this.mark(block));
    const chunk = node ? this.chunkOf(node) : undefined;
    if (chunk) this.dirty.add(chunk);
  }
}
