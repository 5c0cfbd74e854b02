import { describe, expect, it } from 'vitest';
import { rowOffsets, scrollToShow, visibleRows } from './VirtualList';

// A header of 30 px, then rows of 40 px: offsets 0, 30, 70, 110, ...
const kinds = ['group', ...Array.from({ length: 99 }, () => 'file')];
const offsets = rowOffsets(kinds, { group: 30, file: 40 });

describe('virtual list arithmetic', () => {
  it('places rows one after another and ends at the total height', () => {
    expect([...offsets.slice(0, 4)]).toEqual([0, 30, 70, 110]);
    expect(offsets[kinds.length]).toBe(30 + 99 * 40);
    expect([...rowOffsets([], {})]).toEqual([0]);
  });

  it.each([
    ['top of the list', 0, 100, 0, [0, 3]],
    ['a row cut by the top edge is drawn', 50, 40, 0, [1, 3]],
    ['a row ending exactly at the top edge is not', 70, 40, 0, [2, 3]],
    ['overscan widens both ways', 1000, 100, 100, [22, 31]],
    ['a position past the end shows the last rows', 5000, 400, 0, [90, 100]],
  ] as const)('%s', (_, top, height, overscan, expected) => {
    expect(visibleRows(offsets, top, height, overscan)).toEqual(expected);
  });

  it('draws nothing for an empty list', () => {
    expect(visibleRows(rowOffsets([], {}), 0, 500, 100)).toEqual([0, 0]);
  });

  it.each([
    ['already in view: stays', 100, 300, 150, 190, 100],
    ['above: its top comes to the top', 100, 300, 40, 80, 40],
    ['below: its bottom comes to the bottom', 100, 300, 420, 460, 160],
    ['taller than the view: its top wins', 100, 30, 420, 460, 420],
  ] as const)('scroll to show a row %s', (_, scroll, height, top, bottom, expected) => {
    expect(scrollToShow(scroll, height, top, bottom)).toBe(expected);
  });
});
