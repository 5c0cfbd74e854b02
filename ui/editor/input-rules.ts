// Markdown typed in the Visual lens becomes the formatting it stands for: a
// marker at the start of a block when its space is typed (`# `, `- `, `1. `,
// `> `, `[ ] ` in an item), a fence or a rule when Enter ends its line, and
// inline code, emphasis, strike-through and links when the closing marker is
// typed. The typed characters go in first as ordinary typing; the rule then
// turns them into formatting with the engine's own editing commands, so that
// an undo right after it gives the literal characters back. A backslash in
// front of a marker keeps it literal (the backslash goes, as in Markdown).
import { escapeHtml } from '../workspace/helpers';

export type BlockRule =
  | { kind: 'heading'; level: number }
  | { kind: 'list'; ordered: boolean; start: number }
  | { kind: 'task'; checked: boolean }
  | { kind: 'quote' }
  // A backslash before a block marker: the backslash goes, the marker stays.
  | { kind: 'escaped' };

// Where the caret's block is: a paragraph (or text straight in the surface),
// a heading, or a list item.
export type BlockPlace = 'paragraph' | 'heading' | 'item';

// The rule a typed space completes, given the text from the start of the
// block up to the caret (the space included).
export function blockRuleFor(prefix: string, place: BlockPlace): BlockRule | null {
  const text = prefix.replace(/\u200B/g, '').replace(/\u00A0/g, ' ');
  if (place === 'item') {
    const task = /^\[([ xX])\] $/.exec(text);
    return task ? { kind: 'task', checked: task[1] !== ' ' } : null;
  }
  const heading = /^(#{1,6}) $/.exec(text);
  if (heading) return { kind: 'heading', level: heading[1].length };
  if (/^\\(#{1,6}|[-*+>]|\d{1,9}[.)]) $/.test(text)) return { kind: 'escaped' };
  if (place !== 'paragraph') return null;
  if (/^[-*+] $/.test(text)) return { kind: 'list', ordered: false, start: 1 };
  const ordered = /^(\d{1,9})[.)] $/.exec(text);
  if (ordered) return { kind: 'list', ordered: true, start: Number(ordered[1]) };
  if (text === '> ') return { kind: 'quote' };
  return null;
}

export type EnterRule = { kind: 'fence'; info: string } | { kind: 'rule' };

// The rule Enter completes at the end of a paragraph holding only `line`.
export function enterRuleFor(line: string): EnterRule | null {
  const text = line
    .replace(/\u200B/g, '')
    .replace(/\u00A0/g, ' ')
    .trim();
  const fence = /^(?:`{3,}|~{3,}) *([^`\s]*)$/.exec(text);
  if (fence) return { kind: 'fence', info: fence[1] };
  if (/^(?:-{3,}|\*{3,}|_{3,})$/.test(text)) return { kind: 'rule' };
  return null;
}

export interface InlineRule {
  // Where the marked text starts in the text before the caret; it runs to
  // the caret.
  start: number;
  kind: 'bold' | 'italic' | 'strike' | 'code' | 'link' | 'escaped';
  // What replaces it: HTML for formatting, plain text for an escape.
  html: string;
  text: string;
}

// Schemes a typed link may carry; anything else (a script URL) stays text.
const linkScheme = /^(?:https?:|mailto:|ftp:|#|\/|\.|[^:]*$)/i;

const inlinePatterns: {
  kind: Exclude<InlineRule['kind'], 'escaped'>;
  pattern: RegExp;
  // The markup of a match (content, link target); null when it stays text.
  build: (match: RegExpExecArray) => string | null;
}[] = [
  // The opening marker may not follow a backslash (an escape) or another
  // marker of its kind (`**bold*` is half of a bold, not an italic).
  {
    kind: 'bold',
    pattern: /(^|[^\\*])(\*\*([^*\s](?:[^*]*[^*\s])?)\*\*)$/,
    build: (m) => `<b>${escapeHtml(m[3])}</b>`,
  },
  {
    kind: 'italic',
    pattern: /(^|[^\\*])(\*([^*\s](?:[^*]*[^*\s])?)\*)$/,
    build: (m) => `<i>${escapeHtml(m[3])}</i>`,
  },
  {
    kind: 'strike',
    pattern: /(^|[^\\~])(~~([^~\s](?:[^~]*[^~\s])?)~~)$/,
    build: (m) => `<del>${escapeHtml(m[3])}</del>`,
  },
  {
    kind: 'code',
    pattern: /(^|[^\\`])(`([^`]+)`)$/,
    build: (m) => (m[3].trim() ? `<code>${escapeHtml(m[3])}</code>` : null),
  },
  {
    kind: 'link',
    pattern: /(^|[^\\!\]])(\[([^[\]]+)\]\(([^()\s]+)\))$/,
    build: (m) => (linkScheme.test(m[4]) ? `<a href="${escapeHtml(m[4])}">${escapeHtml(m[3])}</a>` : null),
  },
];

// An escaped opening marker closed by its marker: `\*x*`, `\**x**`,
// `\~~x~~`, `` \`x` ``, `\[x](y)`.
const escapedPattern =
  /\\(\*\*?[^*\s](?:[^*]*[^*\s])?\*\*?|~~[^~\s](?:[^~]*[^~\s])?~~|`[^`]+`|\[[^[\]]+\]\([^()\s]+\))$/;

// The rule a just-typed closing marker completes, given the text of the
// caret's text node up to the caret.
export function inlineRuleFor(before: string): InlineRule | null {
  const text = before.replace(/\u00A0/g, ' ');
  for (const { kind, pattern, build } of inlinePatterns) {
    const match = pattern.exec(text);
    if (!match) continue;
    const html = build(match);
    if (html === null) continue;
    return { start: match.index + match[1].length, kind, html, text: match[2] };
  }
  const escaped = escapedPattern.exec(text);
  if (escaped) return { start: escaped.index, kind: 'escaped', html: '', text: escaped[1] };
  return null;
}
