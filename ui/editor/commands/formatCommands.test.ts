import { describe, expect, it } from 'vitest';
import { formatCommands, keyHint, windowCommandFor, type FormatKind } from './formatCommands';

describe('the formatting command table', () => {
  it('gives no two commands one chord', () => {
    const chords = Object.values(formatCommands).flatMap((command) =>
      command.key ? [[command.key.key, command.key.shift ?? 'either'].join()] : [],
    );
    expect(new Set(chords).size).toBe(chords.length);
  });

  it.each<[string, boolean, FormatKind | null]>([
    ['b', false, 'bold'],
    // Shift made no difference to these keys before they were in the table.
    ['b', true, 'bold'],
    ['i', false, 'italic'],
    // The lens's own history keys answer these.
    ['z', false, null],
    ['z', true, null],
    ['o', false, null],
  ])('Ctrl+%s (Shift %s) runs %s from the window', (key, shift, kind) => {
    expect(windowCommandFor(key, shift)).toBe(kind);
  });

  it('writes a chord as the toolbar and Help show it', () => {
    expect([keyHint(formatCommands.undo.key), keyHint(formatCommands.redo.key)]).toEqual(['⌘Z', '⇧⌘Z']);
    expect(keyHint(formatCommands.quote.key)).toBeUndefined();
  });
});
