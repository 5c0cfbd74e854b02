// The Raw lens: the document's source in a code editor that draws only the
// lines in view, so a long document opens as fast as a short one. This module
// is loaded on first use (see rawLensModule in DocumentEditor.tsx).
import {
  defaultKeymap,
  history,
  historyKeymap,
  indentLess,
  indentMore,
  redo,
  undo,
} from '@codemirror/commands';
import { markdown, markdownKeymap } from '@codemirror/lang-markdown';
import { languages } from '@codemirror/language-data';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { highlightSelectionMatches } from '@codemirror/search';
import {
  EditorSelection,
  EditorState,
  StateEffect,
  StateField,
  Text,
  type Extension,
} from '@codemirror/state';
import {
  Decoration,
  EditorView,
  drawSelection,
  highlightSpecialChars,
  keymap,
  type Command,
  type DecorationSet,
} from '@codemirror/view';
import { tags } from '@lezer/highlight';
import type { ReadImage } from '../images';
import { formatCommands, type FormatKind, type InsertKind } from '../commands/formatCommands';
import { rawColour, rawEdit } from '../commands/raw';
import type { Findable, Lens, LensHost, LensPlace } from './types';

// The line break the document uses, kept as it is: a document whose every
// line ends in CR LF stays CR LF; anything else is taken with LF as the line
// break, and a stray CR stays a character of its line (drawn as nothing).
export function lineBreakOf(text: string): string {
  const lf = text.indexOf('\n');
  if (lf === -1) return text.includes('\r') ? '\r' : '\n';
  if (!text.includes('\r\n')) return '\n';
  return /(^|[^\r])\n/.test(text) ? '\n' : '\r\n';
}

// The engine's list of characters drawn as a placeholder, without CR.
const specialChars =
  // eslint-disable-next-line no-control-regex
  /[\u0000-\u0008\u000a-\u000c\u000e-\u001f\u007f-\u009f\u00ad\u061c\u200b\u200e\u200f\u2028\u2029\u202d\u202e\u2066\u2067\u2069\ufeff\ufff9-\ufffc]/g;

// Colours from the page theme's own variables, so both page themes hold.
const markdownColours = HighlightStyle.define([
  { tag: tags.heading1, color: 'var(--doc-h1)', fontWeight: '700' },
  { tag: tags.heading2, color: 'var(--doc-h2)', fontWeight: '700' },
  {
    tag: [tags.heading3, tags.heading4, tags.heading5, tags.heading6],
    color: 'var(--doc-h3)',
    fontWeight: '700',
  },
  { tag: tags.strong, color: 'var(--doc-strong)', fontWeight: '700' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: [tags.link, tags.url], color: 'var(--doc-link)' },
  { tag: tags.monospace, color: 'var(--doc-code)' },
  { tag: tags.quote, color: 'var(--doc-quote)', fontStyle: 'italic' },
  { tag: [tags.processingInstruction, tags.contentSeparator, tags.labelName], color: 'var(--doc-marker)' },
  { tag: [tags.comment, tags.meta], color: 'var(--doc-marker)', fontStyle: 'italic' },
  // Fenced code in its language.
  { tag: [tags.keyword, tags.operatorKeyword, tags.modifier], color: 'var(--doc-link)', fontWeight: '600' },
  { tag: [tags.string, tags.special(tags.string), tags.regexp], color: 'var(--doc-code)' },
  { tag: [tags.number, tags.bool, tags.atom, tags.null], color: 'var(--doc-h4)' },
  { tag: [tags.typeName, tags.className, tags.tagName], color: 'var(--doc-th)' },
  {
    tag: [tags.function(tags.variableName), tags.attributeName, tags.propertyName],
    color: 'var(--doc-strong)',
  },
  { tag: tags.invalid, color: '#e0a08c' },
]);

const look = EditorView.theme({
  '&': { height: '100%', color: 'var(--doc-text)', backgroundColor: 'transparent' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: 'var(--mono)', fontSize: '14px', lineHeight: '1.85' },
  '.cm-content': {
    padding: '36px max(40px, calc((100% - 880px) / 2)) 120px',
    caretColor: 'var(--doc-caret)',
    // Shaping every line for legibility made layout of long lines slow in
    // the desktop engine; source text needs no kerning.
    textRendering: 'optimizeSpeed',
  },
  '.cm-line': { padding: '0' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--doc-caret)', borderLeftWidth: '2px' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection':
    { backgroundColor: 'rgba(227, 196, 134, 0.28)' },
  '.cm-selectionMatch': { backgroundColor: 'rgba(227, 196, 134, 0.14)' },
  '.cm-find-match': { backgroundColor: 'rgba(227, 196, 134, 0.45)', borderRadius: '2px' },
});

// The current find match, marked while the focus is in the find bar.
const setMatch = StateEffect.define<{ from: number; to: number } | null>();
const matchField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const effect of tr.effects)
      if (effect.is(setMatch))
        marks =
          effect.value && effect.value.to > effect.value.from
            ? Decoration.set(
                Decoration.mark({ class: 'cm-find-match' }).range(effect.value.from, effect.value.to),
              )
            : Decoration.none;
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const listItem = /^(\s*)([-*+]|\d{1,9}[.)])(\s+|$)/;

// Tab and Shift+Tab move list items in and out by one level; elsewhere Tab
// is left to the page, so the focus can leave the editor by keys.
function shiftList(out: boolean): Command {
  return (view) => {
    const { state } = view;
    const lines = new Set<number>();
    for (const range of state.selection.ranges) {
      for (let at = range.from; ;) {
        const line = state.doc.lineAt(at);
        lines.add(line.number);
        if (line.to >= range.to) break;
        at = line.to + 1;
      }
    }
    const items = [...lines].map((n) => state.doc.line(n));
    if (!items.every((line) => listItem.test(line.text))) return false;
    return out ? indentLess(view) : indentMore(view);
  };
}

// What scripts and the automation read and set on the editor's element, as
// they did on the text area it replaces: the source with its line breaks, and
// offsets into the source with LF line breaks.
interface ScriptedEditor extends HTMLElement {
  value: string;
  selectionStart: number;
  selectionEnd: number;
  setSelectionRange(start: number, end: number): void;
}

export class RawLens implements Lens {
  readonly kind = 'raw';
  private view: EditorView;
  private saved: [number, number] | null = null;
  private quiet = false;

  constructor(
    readonly container: HTMLElement,
    private host: LensHost,
  ) {
    this.view = new EditorView({ parent: container });
    this.scriptable();
  }

  private extensions(lineBreak: string): Extension[] {
    return [
      EditorState.lineSeparator.of(lineBreak),
      EditorState.tabSize.of(2),
      history(),
      drawSelection(),
      highlightSpecialChars({ specialChars }),
      EditorView.lineWrapping,
      markdown({ codeLanguages: languages }),
      syntaxHighlighting(markdownColours),
      highlightSelectionMatches(),
      matchField,
      look,
      EditorView.contentAttributes.of({ id: 'editor', spellcheck: 'false', 'aria-label': 'Markdown source' }),
      keymap.of([
        { key: 'Tab', run: shiftList(false) },
        { key: 'Shift-Tab', run: shiftList(true) },
        ...markdownKeymap,
        ...historyKeymap,
        ...defaultKeymap,
      ]),
      EditorView.updateListener.of((update) => {
        if (update.docChanged && !this.quiet) this.host.changed(this.text());
      }),
    ];
  }

  private scriptable(): void {
    const element = this.view.contentDOM as ScriptedEditor;
    const view = () => this.view;
    Object.defineProperties(element, {
      value: {
        configurable: true,
        get: () => this.text(),
        set: (value: string) =>
          view().dispatch({ changes: { from: 0, to: view().state.doc.length, insert: this.toText(value) } }),
      },
      selectionStart: { configurable: true, get: () => view().state.selection.main.from },
      selectionEnd: { configurable: true, get: () => view().state.selection.main.to },
      setSelectionRange: {
        configurable: true,
        value: (start: number, end: number) => this.select(start, end),
      },
      // For the outline: a heading goes to the top of the view, not to
      // whichever edge is nearest, and the heading in view is read from the
      // line at the top, whatever soft wrapping did to the lines above it.
      revealAtTop: {
        configurable: true,
        value: (at: number) => {
          const pos = this.clamp(at);
          view().focus();
          view().dispatch({
            selection: EditorSelection.cursor(pos),
            effects: EditorView.scrollIntoView(pos, { y: 'start', yMargin: 24 }),
          });
        },
      },
      offsetAtTop: {
        configurable: true,
        get: () => {
          const v = view();
          const top = v.scrollDOM.getBoundingClientRect().top - v.documentTop;
          return v.lineBlockAtHeight(Math.max(0, top + 30)).from;
        },
      },
    });
  }

  // Text from outside (a script, a dialog, a file name), whatever its line
  // breaks, in lines of the document.
  private toText(text: string): Text {
    return Text.of(text.split(/\r\n|\r|\n/));
  }

  load(text: string): void {
    this.quiet = true;
    this.view.setState(EditorState.create({ doc: text, extensions: this.extensions(lineBreakOf(text)) }));
    this.quiet = false;
    this.view.scrollDOM.scrollTop = 0;
  }

  text(): string {
    return this.view.state.sliceDoc();
  }

  focus(): void {
    this.view.focus();
  }

  selectedText(): string {
    if (!this.view.hasFocus) return '';
    const { from, to } = this.view.state.selection.main;
    return this.view.state.doc.sliceString(from, to);
  }

  private clamp(at: number): number {
    return Math.max(0, Math.min(at, this.view.state.doc.length));
  }

  place(): LensPlace {
    const { anchor, head } = this.view.state.selection.main;
    return { anchor, head, scrollTop: this.view.scrollDOM.scrollTop, focused: this.view.hasFocus };
  }

  restorePlace(place: LensPlace): void {
    this.view.dispatch({
      selection: EditorSelection.single(this.clamp(place.anchor), this.clamp(place.head)),
    });
    if (place.focused) this.view.focus();
    this.view.scrollDOM.scrollTop = place.scrollTop;
  }

  select(start: number, end: number): void {
    this.view.focus();
    this.view.dispatch({
      selection: EditorSelection.single(this.clamp(start), this.clamp(end)),
      scrollIntoView: true,
    });
  }

  // One change and where the selection goes, as one step of the history.
  // `text` is in the editor's own terms: lines split at LF, a CR kept in its
  // line as the document had it.
  private edit(from: number, to: number, text: string, caret?: number): void {
    const insert = Text.of(text.split('\n'));
    const length = insert.length;
    const anchor = caret === undefined ? from : from + caret;
    const head = caret === undefined ? from + length : from + caret;
    this.view.dispatch({
      changes: { from, to, insert },
      selection: EditorSelection.single(anchor, head),
      scrollIntoView: true,
      userEvent: 'input',
    });
  }

  replaceSelection(text: string): void {
    this.view.focus();
    const { from, to } = this.view.state.selection.main;
    const lines = this.toText(text);
    this.edit(from, to, lines.toString(), lines.length);
  }

  format(kind: FormatKind): void {
    const view = this.view;
    view.focus();
    const way = formatCommands[kind].raw;
    if ('history' in way) {
      (way.history === 'undo' ? undo : redo)(view);
      return;
    }
    const { from, to } = view.state.selection.main;
    if ('ask' in way) {
      this.saved = [from, to];
      this.host.askInsert(way.ask, view.state.doc.sliceString(from, to));
      return;
    }
    // The commands work on the source with LF line breaks, whose offsets are
    // the editor's own.
    const edit = rawEdit(kind, view.state.doc.toString(), from, to);
    if (!edit) return;
    this.edit(edit.start, edit.end, edit.text, edit.caret);
  }

  applyColor(color: string): void {
    this.view.focus();
    const { from, to } = this.view.state.selection.main;
    const selected = this.view.state.doc.sliceString(from, to);
    if (!selected) {
      this.host.toast('Select some text first');
      return;
    }
    this.edit(from, to, rawColour(selected, color));
  }

  insertImages(images: ReadImage[]): void {
    this.replaceSelection(images.map((image) => `![${image.name}](${image.url})`).join('\n\n'));
  }

  saveSelection(): void {
    const { from, to } = this.view.state.selection.main;
    this.saved = [from, to];
  }

  restoreSelection(): void {
    this.view.focus();
    if (this.saved) this.view.dispatch({ selection: EditorSelection.single(...this.saved) });
  }

  insertLink(kind: InsertKind, url: string, label: string): void {
    this.view.focus();
    const end = this.view.state.doc.length;
    const [from, to] = this.saved ?? [end, end];
    const text = kind === 'link' ? `[${label || 'link text'}](${url})` : `![${label || 'alt text'}](${url})`;
    const lines = this.toText(text);
    this.edit(this.clamp(from), this.clamp(to), lines.toString(), lines.length);
  }

  readonly find: Findable = {
    text: () => this.view.state.doc.toString(),
    show: (start, end, keepFocus) => {
      const view = this.view;
      const from = this.clamp(start);
      const to = this.clamp(end);
      view.dispatch({
        selection: EditorSelection.single(from, to),
        effects: [setMatch.of({ from, to }), EditorView.scrollIntoView(from, { y: 'center' })],
      });
      if (!keepFocus) view.focus();
    },
    clear: () => this.view.dispatch({ effects: setMatch.of(null) }),
    breaks: () => [],
    // One transaction: one step of the editor's history however many there are.
    replace: (edits) => {
      if (!edits.length) return 0;
      const changes = edits.map((edit) => ({
        from: this.clamp(edit.start),
        to: this.clamp(edit.end),
        insert: Text.of(edit.text.split('\n')),
      }));
      const last = changes[changes.length - 1];
      this.view.dispatch({
        changes,
        effects: setMatch.of(null),
        // A single replacement stays selected, as typed text would leave it.
        selection:
          changes.length === 1
            ? EditorSelection.single(last.from, last.from + last.insert.length)
            : undefined,
        userEvent: 'input.replace',
      });
      return edits.length;
    },
    settle: (start, end) => {
      this.view.focus();
      this.view.dispatch({ selection: EditorSelection.single(this.clamp(start), this.clamp(end)) });
    },
  };

  destroy(): void {
    this.view.destroy();
    this.container.replaceChildren();
  }
}
