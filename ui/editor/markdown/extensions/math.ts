// TeX formulas: `$…$` inline and `$$…$$` displayed (also ```math blocks),
// typeset by KaTeX with trust off and its size and expansion limits on. A
// formula is an element that holds its exact source as text and as an
// attribute; the typeset picture goes into the element's shadow root, so the
// editor sees (and writes back) only the source, and typing beside a formula
// never reaches into it.
import type { TokenizerAndRendererExtension, Tokens } from 'marked';
import type katexModule from 'katex';
import { escapeHtml, startInParagraph } from './code';
import { library } from './libraries';

type Katex = typeof katexModule;

export interface Typesetter {
  katex: Katex;
  // The style sheet for the page and for each formula's shadow root.
  sheet: () => CSSStyleSheet;
}

export const typesetter = library<Typesetter>(() =>
  Promise.all([import('katex'), import('./katex-style')]).then(([m, style]) => ({
    katex: (m.default ?? m) as Katex,
    sheet: style.katexSheet,
  })),
);

// Longer sources are shown as source with a message instead of typeset.
export const FORMULA_LIMIT = 8_000;

interface MathToken extends Tokens.Generic {
  type: 'mathBlock' | 'mathInline';
  raw: string;
  tex: string;
  display: boolean;
}

// The first "$" at or after `from` that no backslash escapes.
function unescapedDollar(src: string, from = 0): number {
  for (let i = src.indexOf('$', from); i >= 0; i = src.indexOf('$', i + 1)) {
    let slashes = 0;
    for (let j = i - 1; j >= 0 && src[j] === '\\'; j--) slashes++;
    if (slashes % 2 === 0) return i;
  }
  return -1;
}

// "$$…$$" inline, or "$…$" where the opening "$" is not followed by white
// space and the closing one neither follows white space nor comes before a
// digit: "$5 and $10" stays text.
const inlineDisplay = /^\$\$(?!\$)((?:\\[\s\S]|[^\\$])+?)\$\$(?!\$)/;
const inlineText = /^\$(?![\s$])((?:\\[\s\S]|[^\\$\n]|\n(?![ \t]*\n))+?)(?<=[^\s\\]|\\\\)\$(?![\d$])/;

// "$$" opening a line, the formula, and "$$" closing a line; or one line.
const blockMath =
  /^ {0,3}\$\$([^\n]*?)\$\$[ \t]*(?:\n+|$)|^ {0,3}\$\$[ \t]*\n([\s\S]*?)\n[ \t]*\$\$[ \t]*(?:\n+|$)/;

export const mathBlock: TokenizerAndRendererExtension = {
  name: 'mathBlock',
  level: 'block',
  start: (src: string) => startInParagraph(src, /^ {0,3}\$\$/m),
  tokenizer(src: string) {
    const match = blockMath.exec(src);
    if (!match) return undefined;
    const tex = match[1] ?? match[2] ?? '';
    if (!tex.trim()) return undefined;
    return { type: 'mathBlock', raw: match[0], tex, display: true } satisfies MathToken;
  },
  renderer: (token) => formulaHtml(token as MathToken) + '\n',
};

export const mathInline: TokenizerAndRendererExtension = {
  name: 'mathInline',
  level: 'inline',
  start: (src: string) => {
    const at = unescapedDollar(src);
    return at < 0 ? undefined : at;
  },
  tokenizer(src: string) {
    const display = inlineDisplay.exec(src);
    if (display) return { type: 'mathInline', raw: display[0], tex: display[1], display: true };
    const text = inlineText.exec(src);
    if (text) return { type: 'mathInline', raw: text[0], tex: text[1], display: false };
    return undefined;
  },
  renderer: (token) => formulaHtml(token as MathToken),
};

// A ```math fenced block is a displayed formula too.
export function fencedFormulaHtml(raw: string, tex: string): string {
  return formulaHtml({ type: 'mathBlock', raw, tex, display: true }) + '\n';
}

// The source, trailing blank lines left to the block after it.
function sourceOf(token: MathToken): string {
  return token.type === 'mathBlock' ? token.raw.replace(/\n+$/, '') : token.raw;
}

function formulaHtml(token: MathToken): string {
  const raw = sourceOf(token);
  const tag = token.type === 'mathBlock' ? 'div' : 'span';
  const kind = token.display ? 'vlx-math vlx-display' : 'vlx-math';
  return (
    `<${tag} class="${kind}" contenteditable="false" data-vlx-formula="${escapeHtml(token.tex)}" ` +
    `data-vlx-raw="${escapeHtml(raw)}">${escapeHtml(raw)}</${tag}>`
  );
}

const options = (display: boolean, output: 'html' | 'mathml' | 'htmlAndMathml') => ({
  displayMode: display,
  output,
  throwOnError: true,
  trust: false,
  strict: 'ignore' as const,
  maxSize: 20,
  maxExpand: 500,
  // Each formula starts from no macros: a \gdef in one never changes another.
  macros: {},
});

export type Typeset = { html: string } | { error: string };

export function typeset(tex: string, display: boolean, output: 'html' | 'mathml' | 'htmlAndMathml'): Typeset {
  const katex = typesetter.ready?.katex;
  if (!katex) return { error: 'not loaded' };
  if (tex.length > FORMULA_LIMIT)
    return { error: `This formula is longer than ${FORMULA_LIMIT} characters.` };
  try {
    return { html: katex.renderToString(tex, options(display, output)) };
  } catch (error) {
    return { error: error instanceof Error ? error.message : String(error) };
  }
}
