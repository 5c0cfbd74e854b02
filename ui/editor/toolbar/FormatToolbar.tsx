import { useEffect, useRef, type MouseEvent, type ReactNode } from 'react';
import { Image, Link, Minus, Moon, Quote, Redo2, Sun, Undo2 } from 'lucide-react';
import { ActionsMenu } from '../../frame/ActionsMenu';
import { useWorkspace } from '../../workspace/useWorkspace';
import { workspaceStore } from '../../workspace/store';
import { BlockStyleMenu } from './BlockStyleMenu';
import { ColorPicker } from './ColorPicker';
import { ListMenu } from './ListMenu';
import { SaveStatus } from './SaveStatus';
import { edgeMask, type FormatKind } from './formatKinds';

export type { FormatKind } from './formatKinds';

interface FormatToolbarProps {
  onFormat: (kind: FormatKind) => void;
  onApplyColor: (color: string) => void;
}

const stroke = { size: 17, strokeWidth: 1.8, 'aria-hidden': true } as const;

// A press on any control keeps the editing surface's focus and selection; a
// press on the row's own background is left alone so the row can be dragged.
function keepSelection(event: MouseEvent<HTMLDivElement>) {
  if (event.target !== event.currentTarget) event.preventDefault();
}

function Tool(props: {
  tip: string;
  keyHint?: string;
  className?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={props.className ?? 'tool'}
      data-tip={props.tip}
      data-key={props.keyHint}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function FormatToolbar({ onFormat, onApplyColor }: FormatToolbarProps) {
  const marks = useWorkspace((s) => s.activeMarks);
  const theme = useWorkspace((s) => s.docTheme);
  const rowRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    const fade = () => {
      const mask = edgeMask(row.scrollLeft, row.scrollWidth, row.clientWidth);
      row.style.setProperty('-webkit-mask-image', mask);
      row.style.setProperty('mask-image', mask);
    };
    fade();
    row.addEventListener('scroll', fade, { passive: true });
    window.addEventListener('resize', fade);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(fade) : null;
    observer?.observe(row);
    return () => {
      row.removeEventListener('scroll', fade);
      window.removeEventListener('resize', fade);
      observer?.disconnect();
    };
  }, []);

  const light = theme === 'light';
  return (
    <div className="subbar">
      <div className="subtools" ref={rowRef} onMouseDown={keepSelection}>
        <Tool tip="Undo" keyHint="⌘Z" onClick={() => onFormat('undo')}>
          <Undo2 {...stroke} />
        </Tool>
        <Tool tip="Redo" keyHint="⇧⌘Z" onClick={() => onFormat('redo')}>
          <Redo2 {...stroke} />
        </Tool>
        <div className="divv" />
        <BlockStyleMenu onFormat={onFormat} />
        <div className="divv" />
        <Tool
          tip="Bold"
          keyHint="⌘B"
          className={marks.bold ? 'fmt on' : 'fmt'}
          onClick={() => onFormat('bold')}
        >
          <span style={{ fontWeight: 800 }}>B</span>
        </Tool>
        <Tool
          tip="Italic"
          keyHint="⌘I"
          className={marks.italic ? 'fmt on' : 'fmt'}
          onClick={() => onFormat('italic')}
        >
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
        </Tool>
        <Tool tip="Inline code" className={marks.code ? 'fmt on' : 'fmt'} onClick={() => onFormat('code')}>
          <span style={{ fontFamily: 'var(--mono)', fontSize: 13 }}>{'<>'}</span>
        </Tool>
        <ColorPicker onApply={onApplyColor} />
        <ListMenu onFormat={onFormat} />
        <Tool tip="Quote" onClick={() => onFormat('quote')}>
          <Quote {...stroke} />
        </Tool>
        <Tool tip="Divider" onClick={() => onFormat('hr')}>
          <Minus {...stroke} />
        </Tool>
        <div className="divv" />
        <Tool tip="Link" className="tool link-tool" onClick={() => onFormat('link')}>
          <Link {...stroke} />
        </Tool>
        <Tool tip="Image" onClick={() => onFormat('img')}>
          <Image {...stroke} />
        </Tool>
        <div className="divv" />
        <Tool
          tip={light ? 'Dark page' : 'Light page'}
          className={`tool theme-toggle ${light ? 'stage-light-state' : 'stage-dark-state'}`}
          onClick={() => workspaceStore.getState().setDocTheme(light ? 'dark' : 'light')}
        >
          <Sun {...stroke} className="i-sun" />
          <Moon {...stroke} className="i-moon" />
        </Tool>
      </div>
      <SaveStatus />
      <div className="divv" />
      <ActionsMenu />
    </div>
  );
}
