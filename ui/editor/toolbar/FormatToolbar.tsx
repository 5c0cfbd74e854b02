import {
  isValidElement,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { Ellipsis, Moon, Sun } from 'lucide-react';
import { ActionsMenu } from '../../frame/ActionsMenu';
import { useDropdown } from '../../frame/useDropdown';
import { useWorkspace } from '../../workspace/useWorkspace';
import { workspaceStore } from '../../workspace/store';
import { BlockStyleMenu } from './BlockStyleMenu';
import { ColorPicker } from './ColorPicker';
import { ListMenu } from './ListMenu';
import { SaveStatus } from './SaveStatus';
import { formatCommands, keyHint, type FormatKind } from '../commands/formatCommands';
import { FormatIcon } from './formatIcons';
import { edgeMask, toolsThatFit } from './rowLayout';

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

// A formatting command's button, as the command table draws and names it.
function CommandTool(props: { kind: FormatKind; className?: string; onFormat: (kind: FormatKind) => void }) {
  const command = formatCommands[props.kind];
  return (
    <Tool
      tip={command.label}
      keyHint={keyHint(command.key)}
      className={props.className}
      onClick={() => props.onFormat(props.kind)}
    >
      <FormatIcon name={command.icon} size={stroke.size} />
    </Tool>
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
  // The row's controls in order; the ones that do not fit the window's width
  // move, whole and working, into the More menu at the end of the row.
  const tools: ReactNode[] = [
    <CommandTool key="t0" kind="undo" onFormat={onFormat} />,
    <CommandTool key="t1" kind="redo" onFormat={onFormat} />,
    <div key="t2" className="divv" />,
    <BlockStyleMenu key="t3" onFormat={onFormat} />,
    <div key="t4" className="divv" />,
    <CommandTool key="t5" kind="bold" className={marks.bold ? 'fmt on' : 'fmt'} onFormat={onFormat} />,
    <CommandTool key="t6" kind="italic" className={marks.italic ? 'fmt on' : 'fmt'} onFormat={onFormat} />,
    <CommandTool key="t7" kind="code" className={marks.code ? 'fmt on' : 'fmt'} onFormat={onFormat} />,
    <ColorPicker key="t8" onApply={onApplyColor} />,
    <ListMenu key="t9" onFormat={onFormat} />,
    <CommandTool key="t10" kind="quote" onFormat={onFormat} />,
    <CommandTool key="t11" kind="hr" onFormat={onFormat} />,
    <div key="t12" className="divv" />,
    <CommandTool key="t13" kind="link" className="tool link-tool" onFormat={onFormat} />,
    <CommandTool key="t14" kind="img" onFormat={onFormat} />,
    <div key="t15" className="divv" />,
    <Tool
      key="t16"
      tip={light ? 'Dark page' : 'Light page'}
      className={`tool theme-toggle ${light ? 'stage-light-state' : 'stage-dark-state'}`}
      onClick={() => workspaceStore.getState().setDocTheme(light ? 'dark' : 'light')}
    >
      <Sun {...stroke} className="i-sun" />
      <Moon {...stroke} className="i-moon" />
    </Tool>,
  ];
  const dividers = tools.map((tool) => isValidElement(tool) && tool.type === 'div');
  const fit = useToolsThatFit(rowRef, dividers);
  const more = useDropdown();
  const overflowRef = useRef<HTMLDivElement>(null);
  // Hung from the right of its button, the row of hidden controls started
  // beyond the window's left edge in a phone-sized window: it moves in.
  useLayoutEffect(() => {
    const row = overflowRef.current;
    if (!more.open || !row) return;
    row.style.transform = '';
    const box = row.getBoundingClientRect();
    const margin = 8;
    const shift = box.left < margin ? margin - box.left : Math.min(0, window.innerWidth - margin - box.right);
    if (shift) row.style.transform = `translateX(${shift}px)`;
  }, [more.open]);
  const hidden = tools.slice(fit).filter((_, i) => !dividers[fit + i]);
  return (
    <div className="subbar">
      <div className="subtools" ref={rowRef} onMouseDown={keepSelection}>
        {tools.slice(0, fit)}
      </div>
      {hidden.length > 0 ? (
        <div className="menu-wrap tools-more-wrap" ref={more.wrapRef}>
          <button
            type="button"
            className={more.open ? 'tool tools-more open' : 'tool tools-more'}
            data-tip={more.open ? undefined : 'More tools'}
            aria-label="More tools"
            aria-haspopup="true"
            aria-expanded={more.open}
            onMouseDown={(event) => event.preventDefault()}
            onClick={more.toggle}
          >
            <Ellipsis {...stroke} />
          </button>
          {more.open ? (
            <div className="tools-overflow" ref={overflowRef} onMouseDown={keepSelection}>
              {hidden}
            </div>
          ) : null}
        </div>
      ) : null}
      <SaveStatus />
      <div className="divv" />
      <ActionsMenu />
    </div>
  );
}

// How many of the row's controls fit its width, leaving room for the More
// button when some do not. The controls' widths are measured once, with all
// of them in the row; then each change of the row's width only sums them.
function useToolsThatFit(rowRef: RefObject<HTMLDivElement | null>, dividers: readonly boolean[]): number {
  const count = dividers.length;
  const [fit, setFit] = useState(count);
  const dividersRef = useRef(dividers);
  dividersRef.current = dividers;
  const widths = useRef<number[] | null>(null);
  useLayoutEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    const measure = () => {
      if (!widths.current) {
        if (row.children.length !== count) return;
        const gap = parseFloat(getComputedStyle(row).columnGap) || 0;
        widths.current = Array.from(row.children, (el) => {
          const style = getComputedStyle(el);
          return (
            el.getBoundingClientRect().width +
            parseFloat(style.marginLeft) +
            parseFloat(style.marginRight) +
            gap
          );
        });
      }
      const bar = row.parentElement!;
      // The room the row may take: the bar less everything else in it.
      let others = 0;
      for (const el of Array.from(bar.children))
        if (el !== row)
          others += el.getBoundingClientRect().width + (parseFloat(getComputedStyle(bar).columnGap) || 0);
      const style = getComputedStyle(bar);
      const room = bar.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - others;
      const next = toolsThatFit(widths.current, room, 40, dividersRef.current);
      setFit((was) => (was === next ? was : next));
    };
    measure();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    observer?.observe(row.parentElement!);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, [rowRef, count]);
  return fit;
}
