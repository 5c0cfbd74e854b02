// The source side of the Visual lens's block map, with no page in it: marked's
// top-level tokens grouped into chunks that render apart, the exact source
// text of each chunk (line endings as the document has them), and how a
// converted block is spliced in between its neighbours.
import { marked, type Token } from 'marked';

const voidElements = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'link',
  'meta',
  'source',
  'track',
  'wbr',
]);

// Every element name the HTML parser treats by name (the rest are ordinary
// elements), SVG and MathML roots included.
const knownElements = new Set(
  (
    'a abbr address area article aside audio b base bdi bdo big blockquote body br button canvas caption ' +
    'center cite code col colgroup data datalist dd del details dfn dialog dir div dl dt em embed fieldset ' +
    'figcaption figure font footer form frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html i ' +
    'iframe image img input ins kbd label legend li link listing main map mark marquee math menu meta ' +
    'meter nav nobr noembed noframes noscript object ol optgroup option output p param picture plaintext ' +
    'pre progress q rb rp rt rtc ruby s samp script search section select slot small source span strike ' +
    'strong style sub summary sup svg table tbody td template textarea tfoot th thead time title tr track ' +
    'tt u ul var video wbr xmp'
  ).split(' '),
);

// How many elements the HTML leaves open: an HTML block such as `<details>`
// opens in one token and closes tokens later, and everything between renders
// inside it.
//
// In what marked made of a paragraph, heading, list or table (not an HTML
// block), an element of a name HTML does not know ("<COPYRIGHT HOLDER>" in
// licence text) is an ordinary element, closed by the end tag of the block
// around it, so it opens nothing beyond its token.
export function openDepth(html: string, depth: number, inBlock = false): number {
  const tags = html.replace(/<!--[\s\S]*?-->/g, '').matchAll(/<(\/?)([a-zA-Z][\w-]*)\b[^>]*?(\/?)>/g);
  for (const [, closing, name, selfClosing] of tags) {
    if (voidElements.has(name.toLowerCase()) || selfClosing) continue;
    if (inBlock && !knownElements.has(name.toLowerCase())) continue;
    depth = closing ? Math.max(0, depth - 1) : depth + 1;
  }
  return depth;
}

// The original slice of a text whose line breaks marked turned into "\n",
// from `at`: `length` is a length in the normalised text. Returns the slice
// and where the next one starts.
export function originalSlice(text: string, at: number, length: number, crlf: boolean): [string, number] {
  if (!crlf) return [text.slice(at, at + length), at + length];
  const start = at;
  for (let left = length; left > 0; left--) {
    if (text.charCodeAt(at) === 13 && text.charCodeAt(at + 1) === 10) at += 2;
    else at += 1;
  }
  return [text.slice(start, at), at];
}

export function originalSlices(text: string, lengths: number[]): string[] {
  const crlf = text.includes('\r');
  let at = 0;
  return lengths.map((length) => {
    const [slice, next] = originalSlice(text, at, length, crlf);
    at = next;
    return slice;
  });
}

export function countNewlines(text: string, fromEnd: boolean): number {
  let count = 0;
  if (fromEnd) {
    for (let i = text.length - 1; i >= 0 && /\s/.test(text[i]); i--) if (text[i] === '\n') count++;
  } else {
    for (let i = 0; i < text.length && /\s/.test(text[i]); i++) if (text[i] === '\n') count++;
  }
  return count;
}

export function trailingSpace(text: string): string {
  return /\s*$/.exec(text)?.[0] ?? '';
}

function parse(tokens: Token[]): string {
  return marked.parser(tokens);
}

export interface Group {
  tokens: Token[];
  html: string;
}

// One group from token `i` on: a token, the blank lines after it, and every
// token the HTML it opened spans. Returns the group and the next index.
export function readGroup(tokens: Token[], i: number): [Group, number] {
  const group: Group = { tokens: [], html: '' };
  let depth = 0;
  do {
    const token = tokens[i++];
    const html = token.type === 'space' ? '' : parse([token]);
    group.tokens.push(token);
    group.html += html;
    // Blank lines belong to the chunk before them.
    if (token.type !== 'space') depth = openDepth(html, depth, token.type !== 'html');
  } while (i < tokens.length && (tokens[i].type === 'space' || depth > 0));
  return [group, i];
}

export function groupTokens(tokens: Token[]): Group[] {
  const groups: Group[] = [];
  for (let i = 0; i < tokens.length;) {
    const [group, next] = readGroup(tokens, i);
    groups.push(group);
    i = next;
  }
  return groups;
}

export const groupLength = (group: Group) => group.tokens.reduce((n, t) => n + t.raw.length, 0);

export const normalisedLength = (text: string) =>
  text.includes('\r') ? text.replace(/\r\n|\r/g, '\n').length : text.length;

export const shownBlocks = (tokens: Token[]) =>
  tokens.filter((t) => t.type !== 'space' && t.type !== 'def').length;

// A block's new Markdown `body`, fitted between the text `before` it and the
// blank lines `after` it (those of the source it replaces): a blank line
// keeps it apart from what comes before, and it ends with its old blank lines
// when they are at least one, else with one, except as the document's last
// block, which keeps exactly the ending it had.
export function separate(body: string, before: string, after: string, last: boolean, eol: string): string {
  if (before && body) body = eol.repeat(Math.max(0, 2 - countNewlines(before, true))) + body;
  if (last) return body + after;
  if (!body) return body;
  return body + (countNewlines(after, false) >= 2 ? after : eol + eol);
}
