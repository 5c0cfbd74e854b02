import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { flushSync } from 'react-dom';

// The one drop-down menu open in the window: opening another closes it, so
// two menus never stack over each other.
let closeOpenMenu: (() => void) | null = null;

// Open state of a drop-down menu. While open, a click anywhere outside its
// wrapper closes it. Choosing an item takes the menu off the screen before
// the command runs, so a modal the command brings up (the print dialog, a
// question) never shows the menu still open behind it.
export function useDropdown() {
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    closeOpenMenu?.();
    closeOpenMenu = close;
    const onClick = (event: globalThis.MouseEvent) => {
      if (!wrapRef.current?.contains(event.target as Node | null)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('click', onClick);
    document.addEventListener('keydown', onKey);
    return () => {
      if (closeOpenMenu === close) closeOpenMenu = null;
      document.removeEventListener('click', onClick);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  // The menu open elsewhere is closed in the same event as this one opens,
  // so both changes reach the screen in one render: closing it only from the
  // effect left a frame (more on a busy machine) with both menus showing.
  const toggle = (event: MouseEvent) => {
    event.stopPropagation();
    if (!open && closeOpenMenu) closeOpenMenu();
    setOpen((was) => !was);
  };

  const choose = (run: () => void) => {
    flushSync(() => setOpen(false));
    run();
  };

  return { open, wrapRef, toggle, choose };
}
