// Markdown text to a sanitised HTML fragment: the one road from a document's
// text to markup in the page (Visual surface, paste, print and export).
import { Lexer, marked, type TokensList } from 'marked';
import DOMPurify from 'dompurify';
import { makeRulesSticky } from './anchoredRules';
import { codeBlockHtml, languageOf } from './extensions/code';
import { diagramHtml, restoreSource } from './extensions/diagram';
import { fencedFormulaHtml, mathBlock, mathInline } from './extensions/math';
import { footnote, footnoteRef, frontMatter, frontMatterRenderer } from './extensions/notes';
import { adopt } from './extensions/upgrade';
import { holdAddress } from './heldAddress';
import './extensions/interactions';

// Set once when the code loads; every other option keeps marked's default,
// but for the emphasis guard below.
marked.setOptions({ gfm: true, breaks: false });
// The block rules every lexer shares (see anchoredRules.ts).
makeRulesSticky(Lexer.rules.block.gfm as unknown as Record<string, unknown>);

// ── Emphasis guard ──────────────────────────────────────────────────────
// For every "*" or "_" that may open emphasis, marked searches the rest of
// the paragraph for a closer, stopping only at the last delimiter run that is
// not preceded by white space. A paragraph of openers that can never close
// ("*a _" repeated) therefore costs the square of its length: 100 KB took
// minutes. A run can close only when it is right-flanking; when no such run
// of the same character follows the opener, there is nothing to find, and
// marked's own answer would be "no emphasis" too.

const punctuation = /[\p{P}\p{S}]/u;
const space = /\s/u;

// Where the last run of each delimiter that could close sits in a masked
// paragraph: preceded by something other than white space, and either not by
// punctuation, or followed by white space, punctuation or the end. ("~" is
// taken as a letter before a run, and skipped after a run of "*", as marked's
// GitHub rules do, so the test never rules out a real closer.)
function lastClosers(masked: string): Record<string, number> {
  const last: Record<string, number> = { '*': -1, _: -1 };
  for (let i = 0; i < masked.length; i++) {
    const c = masked[i];
    if (c !== '*' && c !== '_') continue;
    let end = i + 1;
    while (end < masked.length && masked[end] === c) end++;
    const before = i === 0 ? ' ' : masked[i - 1];
    if (!space.test(before)) {
      let after = end;
      if (c === '*') while (after < masked.length && masked[after] === '~') after++;
      const next = after < masked.length ? masked[after] : ' ';
      if (before === '~' || !punctuation.test(before) || space.test(next) || punctuation.test(next)) {
        last[c] = i;
      }
    }
    i = end - 1;
  }
  return last;
}

// Masked paragraphs seen lately; the lexer asks once per opener, and returns
// to an outer paragraph after each nested one.
const closerCache = new Map<string, Record<string, number>>();

function noCloserAfter(src: string, masked: string): boolean {
  const c = src[0];
  if (c !== '*' && c !== '_') return false;
  let last = closerCache.get(masked);
  if (!last) {
    if (closerCache.size > 64) closerCache.clear();
    last = lastClosers(masked);
    closerCache.set(masked, last);
  }
  return last[c] <= masked.length - src.length;
}

marked.use({
  tokenizer: {
    // Returning false hands the opener to marked's own emphasis rules;
    // undefined is marked's own "not emphasis".
    emStrong(src: string, masked: string) {
      return noCloserAfter(src, masked) ? undefined : false;
    },
  },
});

// ── What Markdown people write beyond CommonMark ───────────────────────
// Formulas, footnotes, front matter (see lexMarkdown), diagrams and coloured
// code.
marked.use({
  extensions: [mathBlock, mathInline, footnote, footnoteRef, frontMatterRenderer],
  renderer: {
    code({ raw, text, lang }) {
      const language = languageOf(lang ?? '');
      if (language === 'math') return fencedFormulaHtml(raw.replace(/\n+$/, ''), text);
      if (language === 'mermaid' && /^ {0,3}(`{3,}|~{3,})/.test(raw))
        return diagramHtml(raw.replace(/\n+$/, ''), text);
      return codeBlockHtml(raw, text, lang ?? '');
    },
  },
});

// ── Nesting guard ───────────────────────────────────────────────────────
// marked's lexer descends once per quote level; quotes nested ten thousand
// deep overflow the call stack. Such a document is read again with its
// quote markers beyond this depth dropped: every word stays, and the page
// could not show the deeper levels apart anyway.
const QUOTE_DEPTH = 100;
const deepQuote = new RegExp(`^((?:[ \\t]{0,3}>){${QUOTE_DEPTH}})(?:[ \\t]{0,3}>)+`, 'gm');

// Markdown to marked's tokens, with front matter as a token of its own
// (only the very start of a text can hold it) and the nesting guard.
export function lexMarkdown(text: string): TokensList {
  const front = frontMatter(text);
  if (!front) return lexBody(text);
  const tokens = lexBody(text.slice(front.length));
  tokens.unshift(front.token);
  return tokens;
}

function lexBody(text: string, links?: TokensList['links']): TokensList {
  const lex = (source: string) => {
    if (!links) return marked.lexer(source);
    const lexer = new Lexer(marked.defaults);
    Object.assign(lexer.tokens.links, links);
    return lexer.lex(source);
  };
  try {
    return lex(text);
  } catch (error) {
    if (!(error instanceof RangeError)) throw error;
    return lex(text.replace(deepQuote, '$1'));
  }
}

// A piece of a document read on its own as it reads inside the document:
// with the document's link definitions, and front matter only where the
// document starts.
export function lexPiece(text: string, links: TokensList['links'], first: boolean): TokensList {
  const front = first ? frontMatter(text) : null;
  if (!front) return lexBody(text, links);
  const tokens = lexBody(text.slice(front.length), links);
  tokens.unshift(front.token);
  return tokens;
}

let linkHookRegistered = false;

// The document's sanitiser is an instance of its own: its hooks are for
// documents, and a library that sanitises with the shared instance (the
// diagram renderer does, while its drawing stands in the page) must not
// have its own ids taken for the application's.
const purifier = DOMPurify(typeof window === 'undefined' ? undefined : window);

// An id of the document's that an element of the application already has
// would let the document stand in for that element.
function takenId(node: Element): void {
  const id = node.getAttribute('id');
  if (id && typeof document !== 'undefined' && document.getElementById(id)?.closest('.reader') === null)
    node.removeAttribute('id');
}

const atoms = ['vlx-math', 'vlx-fnref', 'vlx-fnback', 'vlx-frontmatter', 'vlx-diagram'];

function registerLinkHook(): void {
  // Every real link opens outside the application window and carries no
  // opener or referrer, whatever the document wrote; a link within the
  // document (a footnote's) stays in it.
  purifier.addHook('afterSanitizeAttributes', (node) => {
    takenId(node);
    // Formulas, note marks and front matter are edited as wholes, through
    // their source.
    if (atoms.some((name) => node.classList?.contains(name))) node.setAttribute('contenteditable', 'false');
    if (node.classList?.contains('vlx-diagram')) restoreSource(node);
    if (node.tagName === 'IMG') holdAddress(node);
    if (node.tagName !== 'A') return;
    const href = node.getAttribute('href');
    if (href === null || href === '' || href.startsWith('#')) return;
    node.setAttribute('target', '_blank');
    node.setAttribute('rel', 'noopener noreferrer');
  });
  linkHookRegistered = true;
}

const profile = {
  ADD_ATTR: ['target'],
  // A document must never restyle the application around it.
  FORBID_TAGS: ['style'],
};

// The sanitising half of renderMarkdown, for HTML that marked produced.
export function sanitize(html: string): string {
  if (!linkHookRegistered) registerLinkHook();
  return purifier.sanitize(html, profile);
}

// The same, as nodes ready to insert: no second parse of a serialised string.
export function sanitizeToFragment(html: string): DocumentFragment {
  if (!linkHookRegistered) registerLinkHook();
  const fragment = purifier.sanitize(html, { ...profile, RETURN_DOM_FRAGMENT: true });
  if (!fragment) return document.createDocumentFragment();
  // The sanitiser builds in a document of its own; the nodes belong to the
  // page before formulas get their shadow roots and the page's style sheets.
  if (fragment.ownerDocument !== document) document.adoptNode(fragment);
  adopt(fragment);
  return fragment;
}

export function renderMarkdown(text: string): string {
  return sanitize(marked.parser(lexMarkdown(text)));
}
