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

// The pattern the scan replaces, kept only to compare against: it gives the
// same ids, but backtracks with the square of a long run of "@".
function patternIds(text: string): string[] {
  const found = text.slice(0, 16384).match(/<[^<>\s]+@[^<>\s]+>/g) ?? [];
  return found.slice(Math.max(0, found.length - 100));
}

/** A small seeded generator, so a failing text can be made again. */
function seeded(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Brackets, at signs, every kind of white space the pattern knows, and
// look-alikes it does not count as white space (zero-width space, NEL,
// Mongolian vowel separator), a surrogate pair and plain letters.
const pieces = [
  "<",
  "<",
  ">",
  ">",
  "@",
  "@",
  "a",
  "b",
  ".",
  " ",
  "\t",
  "\n",
  "\r",
  "\v",
  "\f",
  "\u00a0",
  "\u1680",
  "\u2000",
  "\u200a",
  "\u2028",
  "\u2029",
  "\u202f",
  "\u205f",
  "\u3000",
  "\ufeff",
  "\u200b",
  "\u0085",
  "\u180e",
  "😀",
  "ü",
  "<a@b>",
  "<x@y.z>",
];

function randomText(next: () => number, length: number): string {
  let text = "";
  while (text.length < length) text += pieces[Math.floor(next() * pieces.length)];
  return text;
}

describe("the scan against the pattern it replaces", () => {
  test("the same ids on many random texts, short and around the scanned length", () => {
    const next = seeded(24);
    for (let round = 0; round < 3000; round++) {
      const length = round % 10 === 0 ? 16300 + Math.floor(next() * 200) : Math.floor(next() * 400);
      const text = randomText(next, length);
      expect(extractMessageIds(text), JSON.stringify(text.slice(0, 200))).toEqual(patternIds(text));
    }
  });

  test.each([
    ["one < and at signs to the end", "<" + "@".repeat(16383)],
    ["at signs closed one unit too late", "<a" + "@".repeat(16381) + ">"],
    ["at signs closed in time", "<a" + "@".repeat(16380) + "b>"],
    ["a run broken by white space near its end", "<" + "a@".repeat(8000) + " b@c>"],
    ["many openings, each run cut by the next", "<a@".repeat(5461)],
    ["ids packed back to back past the limit", "<a@b>".repeat(4000)],
  ])("the same ids on a hostile text: %s", (_, text) => {
    expect(extractMessageIds(text)).toEqual(patternIds(text));
  });
});
