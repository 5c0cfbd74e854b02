// The Raw lens: the document's source in a text area.
import { rawColour, rawEdit } from '../raw-commands';
import type { ReadImage } from '../images';
import type { FormatKind } from '../toolbar/formatKinds';
import type { InsertKind } from '../toolbar/InsertDialog';
import type { Findable, Lens, LensHost } from './types';

function exec(command: string, value?: string): boolean {
  try {
    return document.execCommand(command, false, value);
  } catch {
    return false;
  }
}

export class RawLens implements Lens {
  readonly kind = 'raw';
  private area: HTMLTextAreaElement;
  private crlf = false;
  private saved: [number, number] | null = null;

  constructor(
    readonly container: HTMLElement,
    private host: LensHost,
  ) {
    const area = document.createElement('textarea');
    area.id = 'editor';
    area.className = 'editor';
    area.spellcheck = false;
    area.addEventListener('input', () => this.host.changed(this.text()));
    container.replaceChildren(area);
    this.area = area;
  }

  load(text: string): void {
    this.crlf = /\r\n/.test(text);
    this.area.value = text;
  }

  text(): string {
    // A text area hands back "\n" only; a CRLF document stays CRLF.
    const value = this.area.value;
    return this.crlf ? value.replace(/\r?\n/g, '\r\n') : value;
  }

  focus(): void {
    this.area.focus({ preventScroll: true });
  }

  selectedText(): string {
    const area = this.area;
    return document.activeElement === area ? area.value.slice(area.selectionStart, area.selectionEnd) : '';
  }

  select(start: number, end: number): void {
    this.area.focus();
    this.area.setSelectionRange(start, end);
  }

  // Replaces a range through the text area's own editing, so that its undo
  // history records the change.
  private replace(start: number, end: number, text: string): void {
    const area = this.area;
    area.setSelectionRange(start, end);
    const done = text === '' ? start === end || exec('delete') : exec('insertText', text);
    if (!done) area.setRangeText(text, start, end, 'end');
  }

  replaceSelection(text: string): void {
    const area = this.area;
    area.focus();
    this.replace(area.selectionStart, area.selectionEnd, text);
    this.host.changed(this.text());
  }

  format(kind: FormatKind): void {
    const area = this.area;
    area.focus();
    if (kind === 'undo' || kind === 'redo') {
      exec(kind);
      return;
    }
    const { selectionStart: start, selectionEnd: end, value } = area;
    if (kind === 'link' || kind === 'img') {
      this.saved = [start, end];
      this.host.askInsert(kind === 'link' ? 'link' : 'image', value.slice(start, end));
      return;
    }
    const edit = rawEdit(kind, value, start, end);
    if (!edit) return;
    this.replace(edit.start, edit.end, edit.text);
    if (edit.caret !== undefined) area.setSelectionRange(edit.start + edit.caret, edit.start + edit.caret);
    this.host.changed(this.text());
  }

  applyColor(color: string): void {
    const area = this.area;
    area.focus();
    const selected = area.value.slice(area.selectionStart, area.selectionEnd);
    if (!selected) {
      this.host.toast('Select some text first');
      return;
    }
    this.replaceSelection(rawColour(selected, color));
  }

  insertImages(images: ReadImage[]): void {
    this.replaceSelection(images.map((image) => `![${image.name}](${image.url})`).join('\n\n'));
  }

  saveSelection(): void {
    this.saved = [this.area.selectionStart, this.area.selectionEnd];
  }

  restoreSelection(): void {
    this.area.focus();
    if (this.saved) this.area.setSelectionRange(...this.saved);
  }

  insertLink(kind: InsertKind, url: string, label: string): void {
    const area = this.area;
    area.focus();
    const [start, end] = this.saved ?? [area.value.length, area.value.length];
    const text = kind === 'link' ? `[${label || 'link text'}](${url})` : `![${label || 'alt text'}](${url})`;
    this.replace(start, end, text);
    this.host.changed(this.text());
  }

  readonly find: Findable = {
    text: () => this.area.value,
    show: (start, end, keepFocus) => {
      const area = this.area;
      area.focus();
      area.setSelectionRange(start, end);
      const line = area.value.slice(0, start).split('\n').length;
      const height = parseFloat(getComputedStyle(area).lineHeight);
      area.scrollTop = Math.max(0, (line - 5) * (Number.isFinite(height) ? height : 22));
      keepFocus?.focus();
    },
    clear: () => undefined,
    settle: (start, end) => {
      this.area.focus({ preventScroll: true });
      this.area.setSelectionRange(start, end);
    },
  };

  destroy(): void {
    this.container.replaceChildren();
  }
}
