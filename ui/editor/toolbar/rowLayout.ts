// The edge fade of the toolbar's scrolling row: a mask that shows there is
// more to scroll on either side.
export function edgeMask(scrollLeft: number, scrollWidth: number, clientWidth: number): string {
  const max = scrollWidth - clientWidth;
  const left = scrollLeft > 2;
  const right = scrollLeft < max - 2;
  if (left && right)
    return 'linear-gradient(90deg,transparent 0,#000 28px,#000 calc(100% - 28px),transparent 100%)';
  if (right) return 'linear-gradient(90deg,#000 calc(100% - 32px),transparent 100%)';
  if (left) return 'linear-gradient(90deg,transparent 0,#000 32px)';
  return 'none';
}

// How many controls of these widths (in order) fit into `room`; when not all
// do, room for a More button of width `more` is kept, and a divider never
// ends the row.
export function toolsThatFit(
  widths: readonly number[],
  room: number,
  more: number,
  dividers: readonly boolean[] = [],
): number {
  const total = widths.reduce((a, b) => a + b, 0);
  if (total <= room) return widths.length;
  let used = more;
  let fit = 0;
  while (fit < widths.length && used + widths[fit] <= room) used += widths[fit++];
  while (fit > 0 && dividers[fit - 1]) fit--;
  return fit;
}
