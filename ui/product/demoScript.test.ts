import { describe, expect, it } from 'vitest';
import { demoFrame, headingAt, sceneClasses } from './demoScript';

describe('demo scene script', () => {
  it.each([
    [0, ''],
    [349, ''],
    [350, ''],
    [446, 'T'], // 96 ms of 1150 is 1.0 characters
    [925, 'Type &'],
    [1499, 'Type & Voice'],
    [1500, 'Type & Voice'],
  ])('types the heading: %i ms shows %j', (t, text) => {
    expect(headingAt(t)).toBe(text);
  });

  it.each([
    [0, []],
    [400, ['scene-typing']],
    [1600, []],
    [1700, ['body-in']],
    [2600, ['body-in', 'show-cursor']],
    [3300, ['body-in', 'show-cursor', 'fmt-sel']],
    [4550, ['body-in', 'show-cursor', 'fmt-done']],
    [5750, ['body-in', 'show-cursor', 'fmt-done', 'show-colorpop']],
    [6800, ['body-in', 'show-cursor', 'fmt-done', 'show-colorpop', 'color-pick', 'clr-done']],
    [7300, ['body-in', 'show-cursor', 'fmt-done', 'clr-done']],
    [7800, ['body-in', 'fmt-done', 'clr-done', 'scene-raw']],
    [9900, ['body-in', 'fmt-done', 'clr-done']],
    [10650, ['body-in', 'show-cursor', 'fmt-done', 'clr-done', 'scene-dark']],
    [12800, ['body-in', 'fmt-done', 'clr-done']],
  ])('at %i ms the window carries %j', (t, extra) => {
    expect(sceneClasses(t)).toBe(['browser', 'is-animated', ...extra].join(' '));
  });

  it('repeats every 14 seconds and drives tools, flashes and the pointer', () => {
    expect(demoFrame(14_000 + 4600)).toEqual(demoFrame(4600));
    const bold = demoFrame(4600);
    expect(bold).toMatchObject({ boldActive: true, colorActive: false, click: true, target: 'bold' });
    expect(bold.flash).toEqual({ bold: true, color: false, theme: false });
    expect(demoFrame(4550 + 260)).toMatchObject({ click: false, flash: { bold: false } });
    expect(demoFrame(6750)).toMatchObject({ click: true, target: 'swatch', colorActive: true });
    expect(demoFrame(10600)).toMatchObject({ click: true, target: 'theme', flash: { theme: true } });
    expect(demoFrame(9000).target).toBeNull();
  });
});
