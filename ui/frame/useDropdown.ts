import { useEffect, useRef, useState, type MouseEvent } from 'react';

// Open state of a drop-down menu. While open, a click anywhere outside its
// wrapper closes it; the trigger stops its own click, so opening one menu
// does not close another. Choosing an item closes the menu first.
export function useDropdown() {
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onClick = (event: globalThis.MouseEvent) => {
      if (!wrapRef.current?.contains(event.target as Node | null)) setOpen(false);
    };
    document.addEventListener('click', onClick);
    return () => document.removeEventListener('click', onClick);
  }, [open]);

  const toggle = (event: MouseEvent) => {
    event.stopPropagation();
    setOpen((was) => !was);
  };

  const choose = (run: () => void) => {
    setOpen(false);
    run();
  };

  return { open, wrapRef, toggle, choose };
}
