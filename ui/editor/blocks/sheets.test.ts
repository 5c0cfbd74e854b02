// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { sheetStarts } from './sheets';

const paragraphs = (n: number) => Array<string | null>(n).fill('P');

describe('where sheets start', () => {
  it.each<[string, (string | null)[], number | null, number[]]>([
    ['the first node, when there is no sheet to fill', ['P', 'P', 'P'], null, [0]],
    ['every fifty blocks', paragraphs(120), null, [0, 50, 100]],
    ['after the blocks a sheet still has room for', ['P', 'P', 'P'], 49, [1]],
    ['not at a heading or a rule, which keep their top margin', ['H2', 'HR', 'H3', 'P'], 50, [3]],
    ['at a first-level heading, which has no margin above', ['H1'], 50, [0]],
    ['not at the text between blocks', [null, 'P'], 50, [1]],
    ['when text comes first in a new surface too', [null, 'P'], null, [0]],
  ])('%s', (_name, tags, filled, starts) => {
    expect(sheetStarts(tags, filled)).toEqual(starts);
  });
});
