import { describe, expect, it } from 'vitest';
import { rawColour, rawEdit } from './raw';
import type { FormatKind } from './formatCommands';

function apply(kind: FormatKind, text: string, start = 0, end = text.length): string {
  const edit = rawEdit(kind, text, start, end)!;
  return text.slice(0, edit.start) + edit.text + text.slice(edit.end);
}

describe('Raw commands', () => {
  it.each<[string, FormatKind, string, string]>([
    ['list removes existing bullets', 'list', '- a\n- b\n* c', 'a\nb\nc'],
    ['list on a mix makes bullets', 'list', '- a\n1. b\nc', '- a\n- b\n- c'],
    ['olist numbers around a blank line', 'olist', 'a\n\nb', '1. a\n\n2. b'],
    ['task removes task markers, ticked or not', 'task', '- [ ] a\n- [x] b\n- [X] c', 'a\nb\nc'],
    ['task on plain lines', 'task', 'a\n1. b', '- [ ] a\n- [ ] b'],
    ['an indented item is no item', 'list', '  - a', '-   - a'],
    ['h2 replaces a level-one prefix', 'h2', '# a\n\nb', '## a\n\n## b'],
    ['normal removes the prefix', 'normal', '### a', 'a'],
    ['quote adds', 'quote', 'a\n\nb', '> a\n\n> b'],
    ['quote removes', 'quote', '> a\n\n> b', 'a\n\nb'],
  ])('%s', (_name, kind, text, expected) => {
    expect(apply(kind, text)).toBe(expected);
  });

  it('applies line commands to whole lines around the selection', () => {
    expect(apply('h1', 'one\ntwo\nthree', 5, 6)).toBe('one\n# two\nthree');
  });

  it('bold with nothing selected puts the caret between the markers', () => {
    expect(rawEdit('bold', 'ab', 1, 1)).toEqual({ start: 1, end: 1, text: '****', caret: 2 });
    expect(apply('italic', 'ab', 0, 1)).toBe('*a*b');
  });

  it('hr in the middle of a line ends it first', () => {
    expect(apply('hr', 'abcd', 2, 2)).toBe('ab\n\n---\n\ncd');
    expect(apply('hr', 'ab\n', 3, 3)).toBe('ab\n\n---\n\n');
  });

  it('colour wraps, and removing it unwraps only its own span form', () => {
    expect(rawColour('x', '#c5301f')).toBe('<span style="color:#c5301f">x</span>');
    expect(rawColour('<span style="color:red">a</span> <SPAN STYLE="color:#fff">b</SPAN>', '')).toBe('a b');
    const kept =
      '<span style="font-weight:bold;color:red">a</span> <span class="x" style="color:red">b</span>';
    expect(rawColour(kept, '')).toBe(kept);
  });
});
