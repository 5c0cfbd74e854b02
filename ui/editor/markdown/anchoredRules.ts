// marked's block rules are regular expressions anchored with "^", tried
// against the whole rest of the document at every block. The desktop engine's
// regular-expression interpreter, which runs the rules its compiler does not
// take, tries such a pattern at every position of that rest instead of at the
// first only, so lexing cost the square of the document's length there: a
// 300 KB document took 7.5 s to lex, 600 KB about half a minute. The same
// pattern made sticky can only match at its start, which the engine honours.
// For a pattern whose every alternative starts with "^" and without the "m"
// flag, "sticky at 0" and "^" accept exactly the same matches.

class AnchoredRule extends RegExp {
  exec(text: string): RegExpExecArray | null {
    this.lastIndex = 0;
    return super.exec(text);
  }
}

// True when no "|" stands outside every group and character class, so the
// leading "^" anchors the whole pattern.
function anchoredThroughout(source: string): boolean {
  if (!source.startsWith('^')) return false;
  let depth = 0;
  let inClass = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (inClass) inClass = c !== ']';
    else if (c === '[') inClass = true;
    else if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === '|' && depth === 0) return false;
  }
  return true;
}

export function stickyRule(rule: RegExp, Kind: typeof AnchoredRule = AnchoredRule): RegExp {
  if (/[gmy]/.test(rule.flags) || !anchoredThroughout(rule.source)) return rule;
  return new Kind(rule.source, rule.flags + 'y');
}

// The setext-heading rules stay slow even when sticky: the engine copies the
// rest of the document for them at every block (their pattern is too large for
// its compiler). Their match never reaches past the first blank line and the
// line breaks right after it: the heading's text cannot cross a blank line,
// and its underline ends at a line break. So they are run on the text up to
// there, which ends with that run of line breaks, so "$" cannot match anywhere
// the whole text would not have let the rule match.
//
// Even bounded, the rule is the slowest step of lexing in that engine (0.3 ms
// a call at every paragraph of a megabyte, against 0.004 ms elsewhere), and
// nearly every paragraph has no underline at all. The rule ends with a line
// break, up to three spaces, a run of "=" or of "-", spaces or tabs and the
// end of a line: a paragraph without such a line cannot match, and a small
// pattern says so without running the large one.
const blankLine = /\n[ \t]*\n\n*/;
const possibleUnderline = /\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/;

class ParagraphRule extends AnchoredRule {
  exec(text: string): RegExpExecArray | null {
    const blank = blankLine.exec(text);
    const paragraph = blank ? text.slice(0, blank.index + blank[0].length) : text;
    if (!possibleUnderline.test(paragraph)) return null;
    return super.exec(paragraph);
  }
}

const paragraphBound = new Set(['lheading', 'lheadingAfterDef']);

// Replaces, in place, every rule of a rule set that can be made sticky.
export function makeRulesSticky(rules: Record<string, unknown>): void {
  for (const [name, rule] of Object.entries(rules)) {
    if (!(rule instanceof RegExp)) continue;
    rules[name] = stickyRule(rule, paragraphBound.has(name) ? ParagraphRule : AnchoredRule);
  }
}
