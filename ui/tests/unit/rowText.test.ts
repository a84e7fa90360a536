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
    expect(timeOfDay("Mon, 16 Oct 2026 07:05:00 +0000")).toBe(
      new Date("2026-10-16T07:05:00Z").toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" }),
    );
  });

  test("a date that cannot be read is written as the browser writes it", () => {
    expect(timeOfDay("not a date")).toBe(String(new Date("not a date")));
  });
});
