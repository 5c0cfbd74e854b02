// The Raw lens's commands as text edits, as the command table's Raw column
// describes them. Each returns the range to replace and its new text; the
// lens applies it through the editor's own editing so that undo and redo see
// every command.
import { formatCommands, type FormatKind, type ListKind } from './formatCommands';

export interface TextEdit {
  start: number;
  end: number;
  text: string;
  // Where the selection goes afterwards, relative to `start`; the whole new
  // text stays selected without it.
  caret?: number;
}

// From the start of the line holding `start` to the end of the line holding
// `end`.
export function lineRange(text: string, start: number, end: number): [number, number] {
  const from = text.lastIndexOf('\n', start - 1) + 1;
  let to = text.indexOf('\n', end);
  if (to === -1) to = text.length;
  return [from, to];
}

const taskMarker = /^- \[[ xX]\]\s/;
const numberMarker = /^\d+\.\s/;
const bulletMarker = /^[-*]\s/;

function classify(line: string): ListKind | null {
  if (taskMarker.test(line)) return 'task';
  if (numberMarker.test(line)) return 'number';
  if (bulletMarker.test(line)) return 'bullet';
  return null;
}

function stripMarker(line: string): string {
  return line.replace(taskMarker, '').replace(numberMarker, '').replace(bulletMarker, '');
}

export function applyListRule(lines: string[], kind: ListKind): string[] {
  const filled = lines.filter((line) => line.trim() !== '');
  const stripped = lines.map((line) => (line.trim() === '' ? line : stripMarker(line)));
  if (filled.length > 0 && filled.every((line) => classify(line) === kind)) return stripped;
  let number = 0;
  return stripped.map((line, i) => {
    if (lines[i].trim() === '') return line;
    number++;
    const prefix = kind === 'bullet' ? '- ' : kind === 'task' ? '- [ ] ' : `${number}. `;
    return prefix + line;
  });
}

// The edit for a text command, or null when the kind is not a text edit.
export function rawEdit(kind: FormatKind, text: string, start: number, end: number): TextEdit | null {
  const way = formatCommands[kind].raw;
  const selected = text.slice(start, end);
  if ('wrap' in way) {
    const marker = way.wrap;
    return selected
      ? { start, end, text: marker + selected + marker }
      : { start, end, text: marker + marker, caret: marker.length };
  }
  if ('rule' in way) {
    const before = text.slice(0, start);
    const lead = before !== '' && !before.endsWith('\n') ? '\n' : '';
    const insert = lead + '\n---\n\n';
    return { start, end, text: insert, caret: insert.length };
  }
  const [from, to] = lineRange(text, start, end);
  const lines = text.slice(from, to).split('\n');
  let result: string[];
  if ('heading' in way) {
    const level = way.heading;
    result = lines.map((line) => {
      if (line === '') return line;
      const bare = line.replace(/^#{1,6}\s+/, '');
      return level ? '#'.repeat(level) + ' ' + bare : bare;
    });
  } else if ('quote' in way) {
    const quoted = lines.every((line) => line === '' || line.startsWith('> '));
    result = lines.map((line) => (line === '' ? line : quoted ? line.slice(2) : '> ' + line));
  } else if ('list' in way) {
    result = applyListRule(lines, way.list);
  } else return null;
  return { start: from, end: to, text: result.join('\n') };
}

const colourSpan = /<span\s+style\s*=\s*"color:[^"]*"\s*>([\s\S]*?)<\/span>/gi;

export function rawColour(selected: string, colour: string): string {
  if (colour) return `<span style="color:${colour}">${selected}</span>`;
  return selected.replace(colourSpan, '$1');
}
