import {
  Fragment,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type HTMLAttributes,
  type ReactNode,
} from 'react';

// A scrolling list that keeps only the rows in view (and a margin around
// them) in the page once it grows long. A folder of thousands of files used
// to cost seconds of layout before the side panel showed anything; now it
// costs a few dozen rows. The rows are the list's own children, in flow,
// between two spacers that stand in for the rows left out, so the list's
// style sheet applies to them unchanged.
//
// Every row of one kind has the same height (names are cut to one line), so
// the list measures one row of each kind as it draws them and places the
// rest by arithmetic.

/** Lists this long or shorter are drawn whole: no spacers, every row in the page. */
export const fullListLimit = 150;

/** Pixels drawn above and below the visible part, so a scroll shows rows, not a gap. */
export const overscanPx = 400;

/** Where each row starts, from the top of the list's content, and the total height at the end. */
export function rowOffsets(
  kinds: readonly string[],
  heights: Readonly<Record<string, number>>,
): Float64Array {
  const offsets = new Float64Array(kinds.length + 1);
  for (let i = 0; i < kinds.length; i++) offsets[i + 1] = offsets[i] + (heights[kinds[i]] ?? 0);
  return offsets;
}

/** The first row whose bottom lies below `y`. */
function rowAt(offsets: Float64Array, y: number): number {
  let low = 0;
  let high = offsets.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (offsets[mid + 1] <= y) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** The rows [start, end) that meet the band from `top` to `top + height`, widened by `overscan` each way. */
export function visibleRows(
  offsets: Float64Array,
  top: number,
  height: number,
  overscan: number,
): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  // A list that just got shorter (a filter typed) may still hold a scroll
  // position past its new end until the browser moves it back: show the end.
  top = Math.min(top, Math.max(0, offsets[count] - height));
  const start = rowAt(offsets, Math.max(0, top - overscan));
  // Up to the last row that starts above the band's bottom edge.
  const bottom = top + height + overscan;
  const last = rowAt(offsets, bottom);
  const end = Math.max(start, Math.min(count, offsets[last] < bottom ? last + 1 : last));
  return [start, end];
}

/** The scroll position that brings the band [top, bottom) into a view of `height` at `scroll`, moving as little as it can. */
export function scrollToShow(scroll: number, height: number, top: number, bottom: number): number {
  if (top < scroll) return top;
  if (bottom > scroll + height) return Math.min(top, bottom - height);
  return scroll;
}

export interface VirtualListProps<T> {
  className: string;
  items: readonly T[];
  itemKey: (item: T) => string;
  /** Rows of one kind share one height. */
  itemKind: (item: T) => string;
  /** A guess at each kind's height until a row of it has been measured. */
  initialHeights: Readonly<Record<string, number>>;
  renderItem: (item: T) => ReactNode;
  /** The row brought into view whenever this changes (the active document). */
  revealKey?: string | null;
  /** Role, key handling and the like for the list element itself. */
  listProps?: HTMLAttributes<HTMLDivElement>;
}

export function VirtualList<T>({
  className,
  items,
  itemKey,
  itemKind,
  initialHeights,
  renderItem,
  revealKey,
  listProps,
}: VirtualListProps<T>) {
  const ref = useRef<HTMLDivElement>(null);
  const [heights, setHeights] = useState<Record<string, number>>(initialHeights);
  const [view, setView] = useState({ top: 0, height: 800 });
  const windowed = items.length > fullListLimit;

  const kinds = useMemo(() => items.map(itemKind), [items, itemKind]);
  const offsets = useMemo(() => rowOffsets(kinds, heights), [kinds, heights]);
  const [start, end] = windowed ? visibleRows(offsets, view.top, view.height, overscanPx) : [0, items.length];

  // The size of the list's window follows the panel (window resized, notice
  // shown above it).
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const sync = () => setView({ top: el.scrollTop, height: el.clientHeight });
    sync();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(sync);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Learns each kind's height from the rows just drawn: the first guess, and
  // again whenever other rows are drawn (fonts that arrive late change a row's size).
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !windowed) return;
    // Children: the top spacer, the rows drawn, the bottom spacer.
    const drawn = el.children;
    let changed: Record<string, number> | null = null;
    for (let i = 0; i < end - start; i++) {
      const kind = kinds[start + i];
      const row = drawn[i + 1];
      if (!row) break;
      const height = row.getBoundingClientRect().height;
      if (kind === undefined || height <= 0 || Math.abs(height - (changed ?? heights)[kind]) < 0.5) continue;
      changed = { ...(changed ?? heights), [kind]: height };
    }
    if (changed) setHeights(changed);
  }, [windowed, start, end, kinds, heights]);

  // The active row is brought into view when another document becomes
  // active, however it was chosen (a click, a shortcut, a folder opened on
  // the document last read); a row already in view stays where it is.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || revealKey == null) return;
    const index = items.findIndex((item) => itemKey(item) === revealKey);
    if (index < 0) return;
    const pad = parseFloat(getComputedStyle(el).paddingTop) || 0;
    const target = scrollToShow(
      el.scrollTop,
      el.clientHeight,
      pad + offsets[index],
      pad + offsets[index + 1],
    );
    if (target !== el.scrollTop) {
      el.scrollTop = target;
      setView({ top: el.scrollTop, height: el.clientHeight });
    }
    // Only a change of the active row moves the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [revealKey]);

  // Each item draws one element, keyed here.
  const rows: ReactNode[] = [];
  for (let i = start; i < end; i++)
    rows.push(<Fragment key={itemKey(items[i])}>{renderItem(items[i])}</Fragment>);

  return (
    <div
      {...listProps}
      ref={ref}
      className={className}
      onScroll={
        windowed
          ? (event) => {
              const el = event.currentTarget;
              setView({ top: el.scrollTop, height: el.clientHeight });
            }
          : undefined
      }
    >
      {windowed ? <Spacer height={offsets[start]} /> : null}
      {rows}
      {windowed ? <Spacer height={offsets[items.length] - offsets[end]} /> : null}
    </div>
  );
}

// Scroll anchoring must not take a spacer for the row the reader looks at.
function Spacer({ height }: { height: number }) {
  return <div aria-hidden="true" style={{ height, overflowAnchor: 'none' }} />;
}
