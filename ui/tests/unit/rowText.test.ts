import { describe, expect, test } from "vitest";
import { initialOf, senderName, timeOfDay } from "../../src/list/rowText";

describe("row texts", () => {
  test.each([
    ["Mira Castell <mira@example.com>", "Mira Castell", "M"],
    ["mira@example.com", "mira@example.com", "m"],
    ["<mira@example.com>", "<mira@example.com>", "<"],
    ['"Doe, J" <j@example.com> <x>', '"Doe, J"', '"'],
    ["😀 Smile <s@example.com>", "😀 Smile", "😀"],
    ["", "", ""],
  ])("%j → name %j, initial %j", (from, name, initial) => {
    expect(senderName(from)).toBe(name);
    expect(initialOf(from)).toBe(initial);
  });

  test("the time has two-digit hour and minute in local time", () => {
    const date = new Date(2026, 9, 16, 7, 5);
    expect(timeOfDay(date.toISOString())).toMatch(/07.05/);
  });
});
