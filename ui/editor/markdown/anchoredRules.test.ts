import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { Lexer, type MarkedOptions } from 'marked';
import { packageMarkdownFiles } from '../../../tests/harness/corpus';
import { makeRulesSticky, stickyRule } from './anchoredRules';

describe('stickyRule', () => {
  it.each([
    // pattern, flags, made sticky
    ['^ {0,3}(#{1,6})(.*)', '', true],
    ['^(?:a|b)c', 'i', true],
    ['^[|]x\\|y', '', true],
    ['^a|b', '', false], // "b" may match anywhere: not the same once sticky
    ['a', '', false],
    ['^a', 'm', false],
    ['^a', 'g', false],
  ])('%s /%s: %s', (source, flags, sticky) => {
    const rule = new RegExp(source, flags);
    const made = stickyRule(rule);
    expect(made.sticky).toBe(sticky);
    expect(made === rule).toBe(!sticky);
  });

  it('matches exactly what the anchored rule matches, call after call', () => {
    const rule = /^ {0,3}((?:-[\t ]*){3,}|(?:\*[ \t]*){3,})(?:\n+|$)/;
    const made = stickyRule(rule);
    for (const text of ['---\nafter', 'text\n---\n', '  * * *\n\nx', '', 'x---']) {
      // Twice: a match must not leave the next call starting further on.
      expect(made.exec(text)).toEqual(rule.exec(text));
      expect(made.exec(text)).toEqual(rule.exec(text));
      expect(made.test(text)).toBe(rule.test(text));
    }
  });

  it('is in place for the block rules the renderer lexes with', async () => {
    await import('./render');
    const rules = Lexer.rules.block.gfm as unknown as Record<string, RegExp>;
    for (const name of ['blockquote', 'hr', 'html', 'lheading', 'table', 'paragraph']) {
      expect(rules[name].sticky, name).toBe(true);
    }
  });
});

describe('the lexer with the rules replaced', () => {
  // Lexes with the given block rules on a fresh lexer of marked's defaults.
  function lex(text: string, block: Record<string, unknown>) {
    const lexer = new Lexer({ gfm: true } as MarkedOptions);
    (lexer as unknown as { tokenizer: { rules: { block: unknown } } }).tokenizer.rules.block = block;
    return JSON.stringify(lexer.lex(text));
  }

  it('gives the same tokens as the original rules, over real documents and setext edge cases', () => {
    // marked's own rules, rebuilt plain: the renderer has replaced the shared ones.
    const original: Record<string, unknown> = {};
    for (const [name, rule] of Object.entries(Lexer.rules.block.gfm))
      original[name] = rule instanceof RegExp ? new RegExp(rule.source, rule.flags.replace('y', '')) : rule;
    const replaced = { ...original };
    makeRulesSticky(replaced);
    const texts = [
      'Title\n===\n\nbody',
      'Title\n---\n\n\n\nNext\n',
      'Title\n---',
      'a\nb\n  \n===\n',
      'a\n  \t\n---\n\n  \nb',
      'line\n===  \n  \n\n---\n',
      '[ref]: /url\nTitle\n===\n\n[ref]\n',
      '> quote\nlazy\n===\n\n- item\n---\n',
      '<div>\nhtml\n</div>\nText\n===\n',
      'Tabbed\n---\t\nafter',
      'Spaced\n   ===   \n',
      'Four spaces\n    ===\n',
      'Mixed\n=-=\n',
      'At the end\n-',
      'Two lines\nof text\n===\nmore\n',
      ...packageMarkdownFiles({ docs: true }).map((path) => readFileSync(path, 'utf8')),
    ];
    for (const text of texts) expect(lex(text, replaced)).toBe(lex(text, original));
    // Every README and docs file installed, lexed twice: no time limit of a
    // unit test fits a busy machine.
  }, 120_000);
});
