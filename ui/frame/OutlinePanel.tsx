// The outline: the active document's headings as a tree beside the page.
// A click goes to the heading in either lens; the heading in view is
// marked; the list follows the text as it is edited. Toggled from the top
// bar or with Ctrl+Shift+H (Ctrl+Shift+O opens a folder).
import { useEffect, useMemo, useState } from 'react';
import { ListTree } from 'lucide-react';
import { create } from 'zustand';
import { activeDoc } from '../workspace/store';
import { useWorkspace } from '../workspace/useWorkspace';

export interface Heading {
  level: number;
  text: string;
  // Where the heading's line starts in the text.
  offset: number;
}

const fence = /^ {0,3}(`{3,}|~{3,})/;

// The top-level headings of a text (ATX and setext), outside code and
// front matter, with their inline marks taken off.
export function headingsOf(text: string): Heading[] {
  const out: Heading[] = [];
  const lines = text.split('\n');
  let offset = 0;
  let open: string | null = null;
  let start = 0;
  const front = /^(---|\+\+\+)\r?$/.exec(lines[0] ?? '');
  if (front) {
    const close = lines.findIndex(
      (line, i) => i > 0 && new RegExp(`^(${front[1].replace(/\+/g, '\\+')}|\\.\\.\\.)\\r?$`).test(line),
    );
    if (close > 0) {
      for (let i = 0; i <= close; i++) offset += lines[i].length + 1;
      start = close + 1;
    }
  }
  let previous = '';
  let previousAt = 0;
  for (let i = start; i < lines.length; i++) {
    const line = lines[i].replace(/\r$/, '');
    const at = offset;
    offset += lines[i].length + 1;
    const marks = fence.exec(line);
    if (open) {
      if (marks && marks[1][0] === open[0] && marks[1].length >= open.length) open = null;
      previous = '';
      continue;
    }
    if (marks) {
      open = marks[1];
      previous = '';
      continue;
    }
    const atx = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/.exec(line);
    if (atx) {
      out.push({ level: atx[1].length, text: plain(atx[2] ?? ''), offset: at });
      previous = '';
      continue;
    }
    const setext = /^ {0,3}(=+|-+)[ \t]*$/.exec(line);
    if (setext && previous.trim() && !/^ {0,3}([-*+]|\d+[.)])\s|^ {0,3}>/.test(previous)) {
      out.push({
        level: setext[1][0] === '=' ? 1 : 2,
        text: plain(previous),
        offset: previousAt,
      });
      previous = '';
      continue;
    }
    if (/^\s*$/.test(line)) previous = '';
    else if (!previous) {
      previous = line;
      previousAt = at;
    }
  }
  return out.filter((h) => h.text !== '');
}

function plain(text: string): string {
  return text
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_`~]+/g, '')
    .replace(/<[^>]+>/g, '')
    .trim();
}

// ── Open or shut ──────────────────────────────────────────────────────────

const useOutline = create<{ open: boolean; toggle: () => void }>((set) => ({
  open: false,
  toggle: () => set((s) => ({ open: !s.open })),
}));

export function OutlineToggle() {
  const open = useOutline((s) => s.open);
  const toggle = useOutline((s) => s.toggle);
  return (
    <button
      type="button"
      className={open ? 'outline-toggle on' : 'outline-toggle'}
      data-tip="Outline (Ctrl+Shift+H)"
      aria-label="Toggle outline"
      aria-pressed={open}
      onClick={toggle}
    >
      <ListTree size={18} strokeWidth={1.8} />
    </button>
  );
}

// ── Going there ───────────────────────────────────────────────────────────

function renderedHeadings(): HTMLElement[] {
  return Array.from(
    document.querySelectorAll<HTMLElement>(
      '.reader > :is(h1,h2,h3,h4,h5,h6), .reader > .sheet > :is(h1,h2,h3,h4,h5,h6)',
    ),
  );
}

// The Raw lens's source editor, by what it offers the outline: a place put
// at the top of the view, and the place of the line at the top (whatever
// soft wrapping did to the lines above it); null in the Visual lens.
interface RawEditor extends HTMLElement {
  revealAtTop(at: number): void;
  readonly offsetAtTop: number;
}

function rawEditor(): RawEditor | null {
  const el = document.getElementById('editor');
  return el && typeof (el as Partial<RawEditor>).revealAtTop === 'function' ? (el as RawEditor) : null;
}

function goTo(headings: Heading[], index: number): void {
  const raw = rawEditor();
  if (raw) {
    raw.revealAtTop(headings[index].offset);
    return;
  }
  const target = renderedHeadings()[index];
  if (!target) return;
  target.scrollIntoView({ block: 'start' });
  const selection = document.getSelection();
  const text = document.createTreeWalker(target, NodeFilter.SHOW_TEXT).nextNode();
  if (selection && text) selection.collapse(text, 0);
}

// The last heading whose top has passed the top of the view.
function headingInView(headings: Heading[]): number {
  const stage = document.querySelector('.stage');
  if (!stage) return -1;
  const top = stage.getBoundingClientRect().top + 60;
  const raw = rawEditor();
  if (raw) {
    const at = raw.offsetAtTop;
    let found = headings.length ? 0 : -1;
    headings.forEach((h, i) => {
      if (h.offset <= at) found = i;
    });
    return found;
  }
  // Above the first heading's passing, the first is the one in view.
  let found = headings.length ? 0 : -1;
  renderedHeadings().forEach((el, i) => {
    if (el.getBoundingClientRect().top <= top) found = i;
  });
  return found;
}

export function OutlinePanel() {
  const open = useOutline((s) => s.open);
  const text = useWorkspace((s) => activeDoc(s)?.text ?? '');
  const view = useWorkspace((s) => s.view);
  const headings = useMemo(() => (open ? headingsOf(text) : []), [open, text]);
  const [current, setCurrent] = useState(-1);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (
        (event.ctrlKey || event.metaKey) &&
        event.shiftKey &&
        !event.altKey &&
        event.key.toLowerCase() === 'h'
      ) {
        event.preventDefault();
        useOutline.getState().toggle();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (!open) return;
    let frame = 0;
    const update = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setCurrent(headingInView(headings)));
    };
    update();
    // Scrolls of the page and of the Raw text area both come here.
    document.addEventListener('scroll', update, { capture: true, passive: true });
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('scroll', update, { capture: true });
    };
  }, [open, headings, view]);

  if (!open) return null;
  const top = Math.min(...headings.map((h) => h.level));
  return (
    <nav className="outline-panel" aria-label="Outline">
      <div className="outline-title">Outline</div>
      {headings.length === 0 ? (
        <div className="outline-empty">No headings</div>
      ) : (
        <ul>
          {headings.map((heading, i) => (
            <li key={`${i}-${heading.offset}`} style={{ paddingLeft: `${(heading.level - top) * 14}px` }}>
              <button
                type="button"
                className={i === current ? 'on' : undefined}
                aria-current={i === current ? 'location' : undefined}
                onClick={() => goTo(headings, i)}
              >
                {heading.text}
              </button>
            </li>
          ))}
        </ul>
      )}
    </nav>
  );
}
