// The mock-up's 14-second scene, as a pure function of the time into the
// cycle, so the animation loop only applies what changed.

export const cycleMs = 14_000;
export const demoHeading = 'Type & Voice';

export type PointerTarget = 'phrase' | 'bold' | 'color' | 'swatch' | 'theme';

export interface DemoFrame {
  heading: string;
  classes: string;
  boldActive: boolean;
  colorActive: boolean;
  flash: { bold: boolean; color: boolean; theme: boolean };
  click: boolean;
  target: PointerTarget | null;
}

const between = (t: number, from: number, to: number) => t >= from && t < to;
const flashMs = 260;
const flashAt = (t: number, at: number) => between(t, at, at + flashMs);

export function headingAt(t: number): string {
  if (t < 350) return '';
  if (t >= 1500) return demoHeading;
  return demoHeading.slice(0, Math.round(((t - 350) / 1150) * demoHeading.length));
}

export function sceneClasses(t: number): string {
  const on: string[] = ['browser', 'is-animated'];
  if (between(t, 350, 1550)) on.push('scene-typing');
  if (t >= 1700) on.push('body-in');
  if (between(t, 2600, 7400) || between(t, 10100, 11050)) on.push('show-cursor');
  if (between(t, 3300, 4550)) on.push('fmt-sel');
  if (t >= 4550) on.push('fmt-done');
  if (between(t, 5750, 7300)) on.push('show-colorpop');
  if (between(t, 6550, 7300)) on.push('color-pick');
  if (t >= 6800) on.push('clr-done');
  if (between(t, 7800, 9900)) on.push('scene-raw');
  if (between(t, 10650, 12800)) on.push('scene-dark');
  return on.join(' ');
}

export function pointerTargetAt(t: number): PointerTarget | null {
  if (between(t, 2600, 3950)) return 'phrase';
  if (between(t, 3950, 5200)) return 'bold';
  if (between(t, 5200, 6300)) return 'color';
  if (between(t, 6300, 7400)) return 'swatch';
  if (between(t, 10100, 11050)) return 'theme';
  return null;
}

export function demoFrame(elapsed: number): DemoFrame {
  const t = ((elapsed % cycleMs) + cycleMs) % cycleMs;
  return {
    heading: headingAt(t),
    classes: sceneClasses(t),
    boldActive: between(t, 4550, 9900),
    colorActive: between(t, 5750, 7300),
    flash: { bold: flashAt(t, 4550), color: flashAt(t, 5750), theme: flashAt(t, 10550) },
    click: [4550, 5750, 6750, 10550].some((at) => flashAt(t, at)),
    target: pointerTargetAt(t),
  };
}
