// Footnotes ("[^label]" and "[^label]: text") and front matter (a leading
// "---" YAML or "+++" TOML block).
//
// A reference shows as a raised link to its note and a note as a block that
// links back, where the note was written; both keep their exact source for
// the write-back. Their element ids carry a prefix of their own, so a label
// can never take the id of an element of the application.
import type { Token, TokenizerAndRendererExtension, Tokens } from 'marked';
import { escapeHtml, startInParagraph } from './code';

export const NOTE_ID = 'vlx-fn-';
export const REF_ID = 'vlx-fnref-';

// A label as it may stand in an id: other characters become "_" and their
// code, so different labels stay different.
export function labelId(label: string): string {
  return Array.from(label)
    .map((c) => (/[A-Za-z0-9-]/.test(c) ? c : `_${c.codePointAt(0)!.toString(16)}`))
    .join('');
}

interface RefToken extends Tokens.Generic {
  type: 'footnoteRef';
  raw: string;
  label: string;
}

interface NoteToken extends Tokens.Generic {
  type: 'footnote';
  raw: string;
  label: string;
  tokens: Token[];
}

export const footnoteRef: TokenizerAndRendererExtension = {
  name: 'footnoteRef',
  level: 'inline',
  start: (src: string) => {
    const at = src.indexOf('[^');
    return at < 0 ? undefined : at;
  },
  tokenizer(src: string) {
    const match = /^\[\^([^\]\s]{1,100})\](?!:)/.exec(src);
    if (!match) return undefined;
    return { type: 'footnoteRef', raw: match[0], label: match[1] } satisfies RefToken;
  },
  renderer(token) {
    const { raw, label } = token as RefToken;
    const id = labelId(label);
    return (
      `<sup class="vlx-fnref" contenteditable="false" data-vlx-raw="${escapeHtml(raw)}">` +
      `<a href="#${NOTE_ID}${id}" id="${REF_ID}${id}">${escapeHtml(label)}</a></sup>`
    );
  },
};

// The note's first line, the lines that go on from it, and the indented
// paragraphs after blank lines.
const noteBlock =
  /^ {0,3}\[\^([^\]\s]{1,100})\]:[ \t]*([^\n]*(?:\n(?![ \t]*\n)(?! {0,3}\[\^[^\]\s]+\]:)[^\n]*)*(?:\n(?:[ \t]*\n)*(?: {4}|\t)[^\n]*(?:\n(?![ \t]*\n)[^\n]*)*)*)(?:\n|$)/;

export const footnote: TokenizerAndRendererExtension = {
  name: 'footnote',
  level: 'block',
  start: (src: string) => startInParagraph(src, /^ {0,3}\[\^[^\]\s]+\]:/m),
  tokenizer(src: string) {
    const match = noteBlock.exec(src);
    if (!match) return undefined;
    const body = match[2].replace(/\n(?: {4}|\t)/g, '\n');
    const token: NoteToken = { type: 'footnote', raw: match[0], label: match[1], tokens: [] };
    this.lexer.blockTokens(body, token.tokens);
    return token;
  },
  renderer(token) {
    const { label, tokens } = token as NoteToken;
    const id = labelId(label);
    return (
      `<div class="vlx-footnote" id="${NOTE_ID}${id}" data-vlx-note="${escapeHtml(label)}">` +
      `<a class="vlx-fnback" contenteditable="false" data-vlx-skip="" href="#${REF_ID}${id}">${escapeHtml(label)}</a>` +
      this.parser.parse(tokens) +
      `</div>\n`
    );
  },
};

// ── Front matter ─────────────────────────────────────────────────────────

const frontMatterPattern =
  /^(?:\uFEFF)?(---|\+\+\+)[ \t]*\r?\n(?:[\s\S]*?\r?\n)?(?:\1|\.\.\.)[ \t]*(?:\r?\n|$)/;

export interface FrontMatterToken extends Tokens.Generic {
  type: 'frontMatter';
  raw: string;
  text: string;
  format: 'yaml' | 'toml';
}

// The front matter that opens a text, as a token whose raw is the block in
// the form the lexer sees text ("\n" line breaks), or null.
export function frontMatter(text: string): { token: FrontMatterToken; length: number } | null {
  const match = frontMatterPattern.exec(text);
  if (!match) return null;
  // "..." closes YAML only.
  if (match[1] === '+++' && /\.\.\.[ \t]*(?:\r?\n)?$/.test(match[0])) return null;
  const raw = match[0].replace(/\r\n?/g, '\n');
  const body = raw
    .replace(/^\uFEFF?(?:---|\+\+\+)[ \t]*\n/, '')
    .replace(/(?:---|\+\+\+|\.\.\.)[ \t]*\n?$/, '');
  return {
    token: {
      type: 'frontMatter',
      raw,
      text: body.replace(/\n$/, ''),
      format: match[1] === '+++' ? 'toml' : 'yaml',
    },
    length: match[0].length,
  };
}

export const frontMatterRenderer: TokenizerAndRendererExtension = {
  name: 'frontMatter',
  level: 'block',
  tokenizer: () => undefined,
  renderer(token) {
    const { raw, text, format } = token as FrontMatterToken;
    return (
      `<div class="vlx-frontmatter" contenteditable="false" data-vlx-raw="${escapeHtml(raw.replace(/\n$/, ''))}" ` +
      `data-vlx-format="${format}"><pre><code>${escapeHtml(text)}</code></pre></div>\n`
    );
  },
};
