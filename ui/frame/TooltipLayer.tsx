import { useLayoutEffect, useState } from 'react';

// The one floating tooltip of the interface. Any element with `data-tip`
// gets it; `data-key` adds a key hint.

interface TipState {
  label: string;
  key?: string;
  left: number;
  top: number;
}

export const tipDelayMs = 380;

// Where the tooltip of an element with this bounding box goes: below it, or
// above it when below would run into the bottom of the viewport.
export function tipPlacement(box: DOMRect, viewportHeight: number): { left: number; top: number } {
  const below = box.bottom + 8;
  const top = below > viewportHeight - 44 ? box.top - 38 : below;
  return { left: box.left + box.width / 2, top };
}

function tipAnchor(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest('[data-tip]') : null;
}

export function TooltipLayer() {
  const [tip, setTip] = useState<TipState | null>(null);

  // Listening from the commit that mounts the layer, before the first paint.
  useLayoutEffect(() => {
    let tracked: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;

    const cancel = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    };
    const hide = () => {
      cancel();
      tracked = null;
      setTip(null);
    };
    const show = (el: Element) => {
      timer = undefined;
      const label = el.getAttribute('data-tip') ?? '';
      // The trigger of an open menu keeps quiet: its tip would sit on the
      // menu's first item.
      if (!label || el.getAttribute('aria-expanded') === 'true') {
        setTip(null);
        return;
      }
      const key = el.getAttribute('data-key') || undefined;
      setTip({ label, key, ...tipPlacement(el.getBoundingClientRect(), window.innerHeight) });
    };

    const onOver = (event: MouseEvent) => {
      const anchor = tipAnchor(event.target);
      if (anchor === tracked) return;
      cancel();
      tracked = anchor;
      if (!anchor) {
        setTip(null);
        return;
      }
      timer = setTimeout(() => show(anchor), tipDelayMs);
    };
    const onOut = (event: MouseEvent) => {
      if (tipAnchor(event.target)) hide();
    };

    document.addEventListener('mouseover', onOver);
    document.addEventListener('mouseout', onOut);
    window.addEventListener('mousedown', hide, true);
    window.addEventListener('scroll', hide, true);
    return () => {
      cancel();
      document.removeEventListener('mouseover', onOver);
      document.removeEventListener('mouseout', onOut);
      window.removeEventListener('mousedown', hide, true);
      window.removeEventListener('scroll', hide, true);
    };
  }, []);

  if (!tip) return null;
  return (
    <div className="tip show" style={{ position: 'fixed', left: tip.left, top: tip.top }}>
      {tip.label}
      {tip.key ? <span className="tk">{tip.key}</span> : null}
    </div>
  );
}
