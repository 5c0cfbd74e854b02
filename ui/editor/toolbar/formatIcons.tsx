// The drawings the command table's icons name. Bold, italic and inline code
// are drawn as the letters they make.
import type { ReactNode } from 'react';
import {
  Image,
  Link,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Quote,
  Redo2,
  Undo2,
  type LucideIcon,
} from 'lucide-react';
import type { FormatIcon as IconName } from '../commands/formatCommands';

const strokes: Partial<Record<IconName, LucideIcon>> = {
  undo: Undo2,
  redo: Redo2,
  bullets: List,
  numbers: ListOrdered,
  tasks: ListChecks,
  quote: Quote,
  divider: Minus,
  link: Link,
  image: Image,
};

const letters: Partial<Record<IconName, ReactNode>> = {
  bold: <span style={{ fontWeight: 800 }}>B</span>,
  italic: (
    <span
      style={{
        fontFamily: "Georgia,'Times New Roman',serif",
        fontStyle: 'italic',
        fontSize: 16,
        fontWeight: 500,
      }}
    >
      I
    </span>
  ),
  code: <span style={{ fontFamily: 'var(--mono)', fontSize: 13 }}>{'<>'}</span>,
};

export function FormatIcon({ name, size }: { name: IconName | undefined; size: number }) {
  if (!name) return null;
  const Stroked = strokes[name];
  if (Stroked) return <Stroked size={size} strokeWidth={1.8} aria-hidden />;
  return letters[name] ?? null;
}
