import { describe, expect, it } from 'vitest';
import { Lexer } from 'marked';
import { stickyRule } from './anchoredRules';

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
