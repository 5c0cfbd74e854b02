// The text palette: seven named colours, each tuned for the dark and the
// light page theme.

export interface PaletteColor {
  name: string;
  label: string;
  dark: string;
  light: string;
}

export const textPalette: readonly PaletteColor[] = [
  { name: 'brass', label: 'Brass', dark: '#e3c486', light: '#a9781d' },
  { name: 'red', label: 'Red', dark: '#ff5a4d', light: '#c5301f' },
  { name: 'amber', label: 'Amber', dark: '#ff9d4d', light: '#bb6a13' },
  { name: 'teal', label: 'Teal', dark: '#58b3a5', light: '#1c7d6e' },
  { name: 'violet', label: 'Violet', dark: '#9860ed', light: '#6536b8' },
  { name: 'pink', label: 'Pink', dark: '#d374c0', light: '#a83d8f' },
  { name: 'grey', label: 'Grey', dark: '#9b9486', light: '#6f6a60' },
];

export const colorNameKey = 'vlx-colorname';
export const defaultColorName = 'brass';

// The value of a colour on the given page theme; any theme but "light" reads
// the dark palette.
export function colorValue(color: PaletteColor, theme: string): string {
  return theme === 'light' ? color.light : color.dark;
}

export function findColor(name: string): PaletteColor | undefined {
  return textPalette.find((c) => c.name === name);
}

// The colour bar under the "A": the current colour, or brass when the stored
// name is not one of the palette's.
export function barColor(name: string, theme: string): string {
  return colorValue(findColor(name) ?? textPalette[0], theme);
}

export function readColorName(): string {
  try {
    return localStorage.getItem(colorNameKey) ?? defaultColorName;
  } catch {
    return defaultColorName;
  }
}

export function storeColorName(name: string): void {
  try {
    localStorage.setItem(colorNameKey, name);
  } catch {
    // Storage may be unavailable or full; the choice then lasts for this page only.
  }
}

// Where a popover opens under its anchor: never closer than 8 px to the left
// edge, and kept inside the window on the right.
export function popoverLeft(anchorLeft: number, windowWidth: number, reserve: number): number {
  return Math.max(8, Math.min(anchorLeft, windowWidth - reserve));
}
