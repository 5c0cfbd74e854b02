// The formatting commands, one row a command: what the user sees (label,
// icon, key) and how each lens does it. The toolbar, its menus, the window's
// shortcuts and the Help dialog read the rows; each lens reads its own column
// (commands/raw.ts and commands/visual.ts say what the words mean). Plain data
// with no code of either lens, so that the frame, loaded before the editor,
// can read it.

export type FormatKind =
  | 'undo'
  | 'redo'
  | 'h1'
  | 'h2'
  | 'h3'
  | 'normal'
  | 'bold'
  | 'italic'
  | 'code'
  | 'list'
  | 'olist'
  | 'task'
  | 'quote'
  | 'hr'
  | 'link'
  | 'img';

export type ListKind = 'bullet' | 'number' | 'task';

// What the insert dialog asks for.
export type InsertKind = 'link' | 'image';

// Both lenses step through their own history, or ask for a link or an image
// through the insert dialog.
type Shared = { history: 'undo' | 'redo' } | { ask: InsertKind };

// Raw: a text edit of the source.
export type RawWay =
  | Shared
  // Markers around the selection.
  | { wrap: string }
  // The lines' heading level; 0 for none.
  | { heading: number }
  | { quote: true }
  | { list: ListKind }
  | { rule: true };

// Visual: an edit of the surface. A block command works on the block at the
// caret, which it makes first where the surface has none.
export type VisualWay =
  | Shared
  // One of the engine's own editing commands.
  | { exec: string; value?: string; block?: true }
  | { code: true }
  | { list: ListKind; block: true }
  | { quote: true; block: true };

// Ctrl or Cmd with `key` (and Shift when `shift` says so; either when it is
// left out). `by`: who answers the key, the window's shortcuts or the lens's
// own key handling (its history keys).
export interface KeyChord {
  key: string;
  shift?: boolean;
  by: 'window' | 'lens';
}

// The drawings of the toolbar and its menus (toolbar/formatIcons.tsx).
export type FormatIcon =
  | 'undo'
  | 'redo'
  | 'bold'
  | 'italic'
  | 'code'
  | 'bullets'
  | 'numbers'
  | 'tasks'
  | 'quote'
  | 'divider'
  | 'link'
  | 'image';

export interface FormatCommand {
  label: string;
  icon?: FormatIcon;
  key?: KeyChord;
  raw: RawWay;
  visual: VisualWay;
}

export const formatCommands: Readonly<Record<FormatKind, FormatCommand>> = {
  undo: {
    label: 'Undo',
    icon: 'undo',
    key: { key: 'z', shift: false, by: 'lens' },
    raw: { history: 'undo' },
    visual: { history: 'undo' },
  },
  redo: {
    label: 'Redo',
    icon: 'redo',
    key: { key: 'z', shift: true, by: 'lens' },
    raw: { history: 'redo' },
    visual: { history: 'redo' },
  },
  h1: { label: 'Heading 1', raw: { heading: 1 }, visual: { exec: 'formatBlock', value: 'h1', block: true } },
  h2: { label: 'Heading 2', raw: { heading: 2 }, visual: { exec: 'formatBlock', value: 'h2', block: true } },
  h3: { label: 'Heading 3', raw: { heading: 3 }, visual: { exec: 'formatBlock', value: 'h3', block: true } },
  normal: {
    label: 'Normal text',
    raw: { heading: 0 },
    visual: { exec: 'formatBlock', value: 'p', block: true },
  },
  bold: {
    label: 'Bold',
    icon: 'bold',
    key: { key: 'b', by: 'window' },
    raw: { wrap: '**' },
    visual: { exec: 'bold' },
  },
  italic: {
    label: 'Italic',
    icon: 'italic',
    key: { key: 'i', by: 'window' },
    raw: { wrap: '*' },
    visual: { exec: 'italic' },
  },
  code: { label: 'Inline code', icon: 'code', raw: { wrap: '`' }, visual: { code: true } },
  list: {
    label: 'Bulleted list',
    icon: 'bullets',
    raw: { list: 'bullet' },
    visual: { list: 'bullet', block: true },
  },
  olist: {
    label: 'Numbered list',
    icon: 'numbers',
    raw: { list: 'number' },
    visual: { list: 'number', block: true },
  },
  task: { label: 'Task list', icon: 'tasks', raw: { list: 'task' }, visual: { list: 'task', block: true } },
  quote: { label: 'Quote', icon: 'quote', raw: { quote: true }, visual: { quote: true, block: true } },
  hr: {
    label: 'Divider',
    icon: 'divider',
    raw: { rule: true },
    visual: { exec: 'insertHTML', value: '<hr>' },
  },
  link: { label: 'Link', icon: 'link', raw: { ask: 'link' }, visual: { ask: 'link' } },
  img: { label: 'Image', icon: 'image', raw: { ask: 'image' }, visual: { ask: 'image' } },
};

// A chord as the interface writes it, with the Mac's signs on every system
// (the Help dialog says to read Ctrl for ⌘).
export function keyHint(chord: KeyChord | undefined): string | undefined {
  if (!chord) return undefined;
  return `${chord.shift ? '⇧' : ''}⌘${chord.key.toUpperCase()}`;
}

// The command whose chord the window's shortcuts answer for a key pressed
// with Ctrl or Cmd; `key` in lower case.
export function windowCommandFor(key: string, shift: boolean): FormatKind | null {
  for (const [kind, command] of Object.entries(formatCommands) as [FormatKind, FormatCommand][]) {
    const chord = command.key;
    if (chord?.by === 'window' && chord.key === key && (chord.shift === undefined || chord.shift === shift))
      return kind;
  }
  return null;
}
