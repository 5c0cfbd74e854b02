// The editor shows one document through one of two lenses: the rendered,
// editable Visual lens and the Raw source lens. A lens fills a container
// element it is given (React owns the element, the lens owns what is inside)
// and knows nothing of React or of the store: it tells its host what the
// user did.
import type { FindOptions, Match } from '../find';
import type { ReadImage } from '../images';
import type { FormatKind, InsertKind } from '../commands/formatCommands';

export interface LensHost {
  // The document's text after an edit in the lens.
  changed(text: string): void;
  // A command that needs the link or image dialog, with the label to start from.
  askInsert(kind: InsertKind, label: string): void;
  toast(message: string): void;
}

// What find works on: the text the user reads in the lens, and showing one
// place of it.
export interface Findable {
  // The text searched: the source in Raw, the joined text of the rendering in
  // Visual.
  text(): string;
  // Selects [start, end) of that text and brings it into view; the focus
  // stays where it was when `keepFocus` is given.
  show(start: number, end: number, keepFocus?: HTMLElement | null): void;
  // Removes what show() marked, leaving the selection and the view.
  clear(): void;
  // Find closed: the focus returns to the lens with [start, end) selected,
  // and the view stays where it is.
  settle(start: number, end: number): void;
  // Where one block's text ends and the next one's begins in text(): a word
  // ends there, and no replacement runs over it. None in Raw.
  breaks(): readonly number[];
  // Replaces each [start, end) of the text as text() last gave it, in order
  // and not overlapping, as one step of the lens's undo history. Returns how
  // many were replaced: Visual leaves out one that runs over a block's edge
  // or into text that cannot be edited. `search` is what found them, with
  // every occurrence found (replaced or not), for a lens that can make the
  // same replacement in the source.
  replace(edits: readonly FindEdit[], search?: FindSearch): number;
}

export interface FindSearch {
  pattern: RegExp;
  options: FindOptions;
  matches: readonly Match[];
}

export interface FindEdit {
  start: number;
  end: number;
  text: string;
}

export interface Lens {
  readonly kind: 'visual' | 'raw';
  readonly container: HTMLElement;
  load(text: string): void;
  // The document's text as the lens has it now (edits written back first).
  text(): string;
  focus(): void;
  // The selected text, empty when the focus is elsewhere.
  selectedText(): string;
  // Selects a range of the lens's own text (the source in Raw).
  select(start: number, end: number): void;
  replaceSelection(text: string): void;
  format(kind: FormatKind): void;
  applyColor(color: string): void;
  insertImages(images: ReadImage[]): void;
  // Keeps the selection while a dialog has the focus, and puts it back.
  saveSelection(): void;
  restoreSelection(): void;
  // The link or image the dialog asked for, at the saved selection.
  insertLink(kind: InsertKind, url: string, label: string): void;
  readonly find: Findable;
  // Where the reader is (the caret as offsets into the lens's own text, and
  // the lens's own scroll), to put back when the text is loaded again after
  // another program changed the file. Put back as far as the new text allows.
  place(): LensPlace;
  restorePlace(place: LensPlace): void;
  // Writes back what is pending and lets go of the container's contents.
  destroy(): void;
}

export interface LensPlace {
  anchor: number;
  head: number;
  scrollTop: number;
  focused: boolean;
}
