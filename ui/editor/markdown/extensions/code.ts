// Fenced code: syntax colours from the highlighter's common languages, and
// the fence and info string kept on the element, so that an edited block is
// written back with the fence it was written with.
import type { HLJSApi } from 'highlight.js';
import { library } from './libraries';

export const highlighter = library<HLJSApi>(() =>
  import('highlight.js/lib/common').then((m) => m.default as HLJSApi),
);

// Longer blocks are shown plain: colouring them costs more than it shows.
const HIGHLIGHT_LIMIT = 200_000;

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// The language named by an info string: its first word.
export function languageOf(info: string): string {
  return /^\S*/.exec(info.trim())?.[0] ?? '';
}

// Whether the highlighter knows the language; false while it is not loaded.
export function knownLanguage(language: string): boolean {
  const hljs = highlighter.ready;
  return hljs !== null && language !== '' && hljs.getLanguage(language) !== undefined;
}

// The code as highlighted HTML, or null when it stays plain text (no or an
// unknown language, too long, or the highlighter not loaded yet: then the
// load starts and `waiting` reports true).
export function highlight(text: string, language: string): { html: string | null; waiting: boolean } {
  if (!language || text.length > HIGHLIGHT_LIMIT) return { html: null, waiting: false };
  const hljs = highlighter.ready;
  if (!hljs) {
    void highlighter.request().catch(() => undefined);
    return { html: null, waiting: true };
  }
  if (!hljs.getLanguage(language)) return { html: null, waiting: false };
  try {
    return { html: hljs.highlight(text, { language, ignoreIllegals: true }).value, waiting: false };
  } catch {
    return { html: null, waiting: false };
  }
}

// How a code block was written: its fence ("```", "~~~~", or "" for an
// indented block), its indent, and its whole info string.
export interface Fence {
  fence: string;
  info: string;
}

export function fenceOf(raw: string): Fence {
  const open = /^ {0,3}(`{3,}|~{3,})([^\n]*)/.exec(raw);
  if (!open) return { fence: '', info: '' };
  return { fence: open[1], info: open[2].trim() };
}

// A short fingerprint of a text (FNV-1a), to tell whether a block's text is
// still what was rendered.
export function fingerprint(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(36);
}

// A fenced or indented code block as HTML: coloured when the highlighter is
// loaded and knows the language; otherwise plain, and marked as waiting when
// the highlighter is still to come. The fence and the whole info string stay
// on the element for the write-back.
export function codeBlockHtml(raw: string, text: string, lang: string): string {
  const { fence, info } = fenceOf(raw);
  const language = languageOf(lang);
  const code = text.replace(/\n$/, '') + '\n';
  const { html, waiting } = highlight(code, language);
  const attributes =
    ` data-vlx-fence="${escapeHtml(fence)}"` +
    (info ? ` data-vlx-info="${escapeHtml(info)}"` : '') +
    (waiting ? ' data-vlx-wait=""' : '');
  const languageClass = language ? ` class="language-${escapeHtml(language)}"` : '';
  return `<pre${attributes}><code${languageClass}>${html ?? escapeHtml(code)}</code></pre>\n`;
}

// Where a pattern first matches a line of the paragraph that opens `src`
// (up to its first blank line). The lexer asks a block extension where it
// could interrupt a paragraph; searching the whole rest of a document each
// time would cost the square of its length.
export function startInParagraph(src: string, line: RegExp): number | undefined {
  const blank = src.search(/\n[ \t]*\n/);
  const head = blank < 0 ? src : src.slice(0, blank);
  return line.exec(head)?.index;
}
