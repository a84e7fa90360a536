import { describe, expect, test } from "vitest";
import { filterHeaders, isFocused } from "../../src/list/filter";
import { header } from "./header";

describe("filterHeaders", () => {
  const list = [
    header(1, { subject: "Quarterly PLAN", from: "Ada <ada@example.com>" }),
    header(2, { subject: "Lunch", from: "İlker <ilker@example.com>" }),
    header(3, { subject: "Lunch", from: "Bo <bo@example.com>" }),
  ];
  test.each([
    ["a blank query keeps every header", "   ", [1, 2, 3]],
    ["an empty query keeps every header", "", [1, 2, 3]],
    ["subject matches without regard to case", "plan", [1]],
    ["the query is trimmed", "  lunch ", [2, 3]],
    ["the sender address matches", "bo@example", [3]],
    ["subject and sender are joined by a blank", "plan ada", [1]],
    ["nothing matches", "zebra", []],
  ])("%s", (_, query, uids) => {
    expect(filterHeaders(list, query).map((h) => h.uid)).toEqual(uids);
  });

  test("letters beyond ASCII compare in lower case too", () => {
    // "İ" lower-cases to two code units, so text and query must be lowered the same way.
    expect(filterHeaders(list, "İLKER").map((h) => h.uid)).toEqual([2]);
    expect(filterHeaders(list, "İlker".toLocaleLowerCase()).map((h) => h.uid)).toEqual([2]);
  });
});

describe("isFocused", () => {
  test.each([
    ["Weekly newsletter <news@example.com>", false],
    ["Team <newsletter@example.com>", false],
    ["Newsletter <news@example.com>", true],
    ["NEWSLETTER <n@example.com>", true],
    ["Ada <ada@example.com>", true],
  ])("%s → %s", (from, focused) => {
    expect(isFocused(header(1, { from }))).toBe(focused);
  });
});
