import { describe, expect, it } from 'vitest';
import { barColor, colorValue, findColor, popoverLeft } from './palette';

describe('text palette', () => {
  it.each([
    ['red', 'dark', '#ff5a4d'],
    ['red', 'light', '#c5301f'],
    ['grey', 'light', '#6f6a60'],
    // Any theme but "light" reads the dark palette.
    ['teal', 'sepia', '#58b3a5'],
  ])('%s on a %s page is %s', (name, theme, value) => {
    expect(colorValue(findColor(name)!, theme)).toBe(value);
  });

  it('shows brass in the colour bar for a name the palette does not know', () => {
    expect(barColor('mauve', 'light')).toBe('#a9781d');
    expect(barColor('violet', 'dark')).toBe('#9860ed');
  });
});

describe('popover placement', () => {
  it.each([
    // anchor left, window width, reserve → left
    [300, 1280, 176, 300],
    [1200, 1280, 176, 1104],
    [100, 150, 176, 8],
    [-40, 1280, 228, 8],
  ])('an anchor at %i in a %i px window (reserve %i) opens at %i', (left, width, reserve, expected) => {
    expect(popoverLeft(left, width, reserve)).toBe(expected);
  });
});
