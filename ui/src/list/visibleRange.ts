/** The height of every row of the message list, in pixels. */
export const rowHeight = 112;

// Rows drawn beyond the visible ones: four above, the rest below.
const rowsAbove = 4;
const extraRows = 8;

/** The first row to draw and the row after the last, for a scroll offset and a visible height. */
export function visibleRange(count: number, top: number, height: number): { start: number; end: number } {
  const start = Math.max(0, Math.min(count - 1, Math.floor(top / rowHeight) - rowsAbove));
  const end = Math.min(count, start + Math.ceil(height / rowHeight) + extraRows);
  return { start, end };
}

/** The scroll offset that just shows row `index`, or the current one when it already shows. */
export function offsetShowing(index: number, top: number, height: number): number {
  if (index * rowHeight < top) return index * rowHeight;
  if ((index + 1) * rowHeight > top + height) return (index + 1) * rowHeight - height;
  return top;
}
