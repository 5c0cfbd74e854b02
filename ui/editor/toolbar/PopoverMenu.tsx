import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { popoverLeft } from './palette';

interface PopoverMenuProps {
  renderTrigger: (open: boolean, toggle: (event: MouseEvent) => void) => ReactNode;
  children: (close: () => void) => ReactNode;
}

const keepSelection = (event: MouseEvent) => event.preventDefault();

// A drop-down placed in the page body above everything, so the toolbar's
// scrolling row never clips it.
export function PopoverMenu({ renderTrigger, children }: PopoverMenuProps) {
  const [open, setOpen] = useState(false);
  const [pos, setPos] = useState({ left: 0, top: 0 });
  const wrapRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  const close = () => setOpen(false);

  const toggle = (event: MouseEvent) => {
    event.stopPropagation();
    if (!open) {
      const wrap = wrapRef.current;
      const anchor = wrap?.querySelector('button') ?? wrap;
      if (anchor) {
        const box = anchor.getBoundingClientRect();
        setPos({ left: popoverLeft(box.left, window.innerWidth, 228), top: box.bottom + 6 });
      }
    }
    setOpen(!open);
  };

  useEffect(() => {
    if (!open) return;
    const onPress = (event: globalThis.MouseEvent) => {
      const target = event.target as Node | null;
      if (wrapRef.current?.contains(target) || menuRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  return (
    <div className="color-wrap" ref={wrapRef} onMouseDown={keepSelection}>
      {renderTrigger(open, toggle)}
      {open
        ? createPortal(
            <div
              className="menu menu-float"
              ref={menuRef}
              style={{ position: 'fixed', left: pos.left, top: pos.top }}
              onMouseDown={keepSelection}
            >
              {children(close)}
            </div>,
            document.body,
          )
        : null}
    </div>
  );
}
