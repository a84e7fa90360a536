import { describe, expect, test } from "vitest";
import { extractMessageIds } from "../../src/list/messageIds";

const ids = (count: number, from = 0) => Array.from({ length: count }, (_, n) => `<${from + n}@x>`);

describe("extractMessageIds", () => {
  test.each([
    ["empty text", "", []],
    ["one id with its brackets", "<a@b.c>", ["<a@b.c>"]],
    ["ids in order, text between ignored", "x <1@a> y,<2@b>\t<3@c>", ["<1@a>", "<2@b>", "<3@c>"]],
    ["no at sign is no id", "<abc> <@b> <a@>", []],
    ["white space inside breaks an id", "<a b@c> <a@b c>", []],
    ["a bracket inside restarts the match", "<a<b@c>", ["<b@c>"]],
    ["a second at sign stays inside", "<a@b@c>", ["<a@b@c>"]],
    ["adjacent ids do not overlap", "<1@a><2@b>", ["<1@a>", "<2@b>"]],
    ["a non-Latin id", "<ü@例え.jp>", ["<ü@例え.jp>"]],
  ])("%s", (_, text, expected) => {
    expect(extractMessageIds(text)).toEqual(expected);
  });

  test("only the first 16384 code units are scanned", () => {
    const padding = "x".repeat(16384 - 6);
    expect(extractMessageIds(padding + "<a@b.>")).toEqual(["<a@b.>"]); // ends on the last unit
    expect(extractMessageIds(padding + "<a@bc.>")).toEqual([]); // one unit too long
    expect(extractMessageIds("x".repeat(16384) + "<a@b>")).toEqual([]);
  });

  test("of 150 ids only the last 100 count, in order", () => {
    expect(extractMessageIds(ids(150).join(" "))).toEqual(ids(100, 50));
    expect(extractMessageIds(ids(100).join(""))).toEqual(ids(100));
  });
});
