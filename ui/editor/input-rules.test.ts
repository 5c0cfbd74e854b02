import { describe, expect, it } from 'vitest';
import { blockRuleFor, enterRuleFor, inlineRuleFor, type BlockPlace } from './input-rules';

describe('block rules on a typed space', () => {
  it.each<[string, BlockPlace, unknown]>([
    ['# ', 'paragraph', { kind: 'heading', level: 1 }],
    ['###### ', 'paragraph', { kind: 'heading', level: 6 }],
    ['####### ', 'paragraph', null],
    ['#\u00A0', 'paragraph', { kind: 'heading', level: 1 }],
    ['## ', 'heading', { kind: 'heading', level: 2 }],
    ['#tag ', 'paragraph', null],
    ['- ', 'paragraph', { kind: 'list', ordered: false, start: 1 }],
    ['* ', 'paragraph', { kind: 'list', ordered: false, start: 1 }],
    ['+ ', 'paragraph', { kind: 'list', ordered: false, start: 1 }],
    ['- ', 'heading', null],
    ['- ', 'item', null],
    ['1. ', 'paragraph', { kind: 'list', ordered: true, start: 1 }],
    ['7) ', 'paragraph', { kind: 'list', ordered: true, start: 7 }],
    ['1.5 ', 'paragraph', null],
    ['> ', 'paragraph', { kind: 'quote' }],
    ['[ ] ', 'item', { kind: 'task', checked: false }],
    ['[x] ', 'item', { kind: 'task', checked: true }],
    ['[ ] ', 'paragraph', null],
    // An undone rule leaves its characters; the next space makes nothing.
    ['- [ ] ', 'paragraph', null],
    ['#  ', 'paragraph', null],
    ['\\# ', 'paragraph', { kind: 'escaped' }],
    ['\\- ', 'paragraph', { kind: 'escaped' }],
    ['\\1. ', 'paragraph', { kind: 'escaped' }],
    ['\u200B# ', 'paragraph', { kind: 'heading', level: 1 }],
  ])('%j in a %s', (prefix, place, rule) => {
    expect(blockRuleFor(prefix, place)).toEqual(rule);
  });
});

describe('rules on Enter', () => {
  it.each([
    ['```', { kind: 'fence', info: '' }],
    ['```js', { kind: 'fence', info: 'js' }],
    ['``` python ', { kind: 'fence', info: 'python' }],
    ['~~~', { kind: 'fence', info: '' }],
    ['``', null],
    ['```a b', null],
    ['---', { kind: 'rule' }],
    ['***', { kind: 'rule' }],
    ['___', { kind: 'rule' }],
    ['--', null],
    ['--- x', null],
  ])('%j', (line, rule) => {
    expect(enterRuleFor(line)).toEqual(rule);
  });
});

describe('inline rules on a closing marker', () => {
  it.each([
    ['a **bold**', 'bold', 2, '<b>bold</b>'],
    ['**two words**', 'bold', 0, '<b>two words</b>'],
    ['a *it*', 'italic', 2, '<i>it</i>'],
    ['a ~~gone~~', 'strike', 2, '<del>gone</del>'],
    ['a `x < 1`', 'code', 2, '<code>x &lt; 1</code>'],
    [
      'see [a & b](https://x.test/?q=1&r=2)',
      'link',
      4,
      '<a href="https://x.test/?q=1&amp;r=2">a &amp; b</a>',
    ],
    ['[rel](docs/a.md)', 'link', 0, '<a href="docs/a.md">rel</a>'],
    ['\u200Bx *y*', 'italic', 3, '<i>y</i>'],
  ])('%j', (before, kind, start, html) => {
    expect(inlineRuleFor(before)).toMatchObject({ kind, start, html });
  });

  it.each([
    // Half of a bold.
    '**bold*',
    // Spaces inside the markers: arithmetic, not emphasis.
    '2 * 3 *',
    '* x*',
    '``',
    '***',
    // An image, and a link to a script.
    '![alt](pic.png)',
    '[x](javascript:alert(1))',
    '[x](javascript:void)',
    'plain text',
  ])('%j stays text', (before) => {
    expect(inlineRuleFor(before)).toBeNull();
  });

  it.each([
    ['a \\*x*', 2, '*x*'],
    ['a \\**x**', 2, '**x**'],
    ['\\`x`', 0, '`x`'],
    ['\\[a](b)', 0, '[a](b)'],
  ])('%j: the backslash keeps it literal', (before, start, text) => {
    expect(inlineRuleFor(before)).toEqual({ kind: 'escaped', start, html: '', text });
  });
});
