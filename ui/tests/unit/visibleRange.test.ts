import { describe, expect, test } from "vitest";
import { offsetShowing, rowHeight, visibleRange } from "../../src/list/visibleRange";

describe("visibleRange", () => {
  test.each([
    // count, top, height → start, end
    [0, 0, 600, 0, 0],
    [1, 0, 600, 0, 1],
    [100, 0, 600, 0, 14], // ceil(600/112)=6 visible, +8
    [100, 0, 0, 0, 8],
    [100, 112 * 10, 600, 6, 20], // four rows above the first visible one
    [100, 112 * 10 + 111, 600, 6, 20],
    [100, 112 * 3, 600, 0, 14],
    [100, 112 * 99, 600, 95, 100], // clamped at the end
    [5, 112 * 50, 600, 4, 5], // scrolled past a list that shrank: the last row still draws
    [100, 0, 112 * 5 + 1, 0, 14],
  ])("count %i, top %i, height %i → [%i, %i)", (count, top, height, start, end) => {
    expect(visibleRange(count, top, height)).toEqual({ start, end });
  });
});

describe("offsetShowing", () => {
  test.each([
    // index, top, height → new top
    [0, 0, 500, 0],
    [4, 0, 500, 5 * rowHeight - 500], // row 4 ends below the fold
    [3, 0, 500, 0], // row 3 ends at 448, inside
    [2, 300, 500, 2 * rowHeight], // row 2 starts above the offset
    [10, 0, 500, 11 * rowHeight - 500],
  ])("row %i from top %i in %i px → %i", (index, top, height, expected) => {
    expect(offsetShowing(index, top, height)).toBe(expected);
  });
});
