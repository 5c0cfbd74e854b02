import { useEffect, type MouseEvent } from 'react';

// A press counts as a press on the backdrop only when it starts on the
// backdrop itself: a press that begins on the card and is released outside
// it never dismisses.
export function backdropPress(onDismiss: () => void) {
  return (event: MouseEvent<HTMLElement>) => {
    if (event.target === event.currentTarget) onDismiss();
  };
}

// Escape closes a dialog while it is open.
export function useEscape(active: boolean, onEscape: () => void) {
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onEscape();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [active, onEscape]);
}
