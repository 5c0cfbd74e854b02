import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { Slash } from 'lucide-react';
import { useWorkspace } from '../../workspace/useWorkspace';
import {
  barColor,
  colorValue,
  findColor,
  popoverLeft,
  readColorName,
  storeColorName,
  textPalette,
} from './palette';

const keepSelection = (event: MouseEvent) => event.preventDefault();

// Picks a text colour. The value applied is the colour's value on the page
// theme of the moment; text coloured earlier keeps its value when the theme
// changes.
export function ColorPicker({ onApply }: { onApply: (color: string) => void }) {
  const theme = useWorkspace((s) => s.docTheme);
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState({ left: 0, top: 0 });
  const [current, setCurrent] = useState(readColorName);
  const wrapRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const onClick = (event: globalThis.MouseEvent) => {
      if (!wrapRef.current?.contains(event.target as Node | null)) setOpen(false);
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, [open]);

  const toggle = () => {
    if (!open && buttonRef.current) {
      const box = buttonRef.current.getBoundingClientRect();
      setPos({ left: popoverLeft(box.left, window.innerWidth, 168 + 8), top: box.bottom + 8 });
    }
    setOpen(!open);
  };

  const choose = (name: string | null) => {
    const color = name ? findColor(name) : undefined;
    onApply(color ? colorValue(color, theme) : '');
    if (color) {
      setCurrent(color.name);
      storeColorName(color.name);
    }
    setOpen(false);
  };

  return (
    <div className="color-wrap" ref={wrapRef}>
      <button
        type="button"
        ref={buttonRef}
        className="tool color-btn"
        data-tip="Text color"
        onMouseDown={keepSelection}
        onClick={toggle}
      >
        <span className="ca">A</span>
        <span className="cbar" style={{ background: barColor(current, theme) }} />
      </button>
      {open
        ? createPortal(
            <div
              className="color-pop"
              style={{ position: 'fixed', left: pos.left, top: pos.top }}
              onMouseDown={keepSelection}
            >
              <div className="cp-grid">
                <button
                  type="button"
                  className="swatch sw-def"
                  data-tip="Default color"
                  onClick={() => choose(null)}
                >
                  <Slash size={16} strokeWidth={1.8} aria-hidden="true" />
                </button>
                {textPalette.map((color) => (
                  <button
                    type="button"
                    key={color.name}
                    className={color.name === current ? 'swatch on' : 'swatch'}
                    data-tip={color.label}
                    style={{ background: colorValue(color, theme) }}
                    onClick={() => choose(color.name)}
                  />
                ))}
              </div>
              <div className="cp-note">Tuned for the current page theme</div>
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
