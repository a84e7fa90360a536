import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { SearchRequest, searchFailureText, type SearchInput } from "../../src/search/searchRequest";
import { searchBoundText, searchFits, searchWords } from "../../src/search/searchBounds";
import type { Header } from "../../src/records";
import { header } from "./header";

// A core whose answers the test releases one by one.
function scriptedCore() {
  const calls: { account: string; query: string; answer(found: Header[]): void; fail(text?: string): void }[] = [];
  const results: (Header[] | null)[] = [];
  const statuses: string[] = [];
  const request = new SearchRequest({
    search: (account, query) =>
      new Promise((resolve, reject) =>
        calls.push({ account, query, answer: resolve, fail: (text = "down") => reject(text) }),
      ),
    results: (found) => results.push(found),
    status: (text) => statuses.push(text),
  });
  return { calls, results, statuses, request };
}

const connected = (searchText: string): SearchInput => ({ isConnected: true, accountId: "acct", searchText });

describe("the search request", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("typing within 200 ms sends one request, for the whole text as typed", async () => {
    const { calls, request } = scriptedCore();
    request.change(connected("a"));
    await vi.advanceTimersByTimeAsync(150);
    request.change(connected("ab"));
    await vi.advanceTimersByTimeAsync(150);
    request.change(connected("abc "));
    await vi.advanceTimersByTimeAsync(199);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => [c.account, c.query])).toEqual([["acct", "abc "]]);
  });

  test("an answer for an older text that arrives after a newer change is dropped", async () => {
    const { calls, results, request } = scriptedCore();
    request.change(connected("old"));
    await vi.advanceTimersByTimeAsync(200);
    request.change(connected("new"));
    calls[0].answer([header(1)]);
    await vi.advanceTimersByTimeAsync(200);
    calls[1].answer([header(2)]);
    await vi.runAllTimersAsync();
    expect(results.map((found) => found?.map((h) => h.uid))).toEqual([[2]]);
  });

  test.each<[string, SearchInput]>([
    ["not connected", { isConnected: false, accountId: "acct", searchText: "abc" }],
    ["a blank text", connected("   ")],
    ["an empty text", connected("")],
  ])("%s: no request, and the results are cleared", async (_, input) => {
    const { calls, results, request } = scriptedCore();
    request.change(input);
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(0);
    expect(results).toEqual([null]);
  });

  test("clearing the field cancels a pending wait", async () => {
    const { calls, request } = scriptedCore();
    request.change(connected("abc"));
    request.change(connected(""));
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(0);
  });

  test("a failure is reported even when newer requests followed, and keeps the results", async () => {
    const { calls, results, statuses, request } = scriptedCore();
    request.change(connected("first"));
    await vi.advanceTimersByTimeAsync(200);
    request.change(connected("second"));
    calls[0].fail();
    await vi.runAllTimersAsync();
    expect(statuses).toEqual([searchFailureText]);
    expect(results).toEqual([]);
    expect(calls.map((c) => c.query)).toEqual(["first", "second"]);
  });
});

const words = (count: number, word = "w") => Array.from({ length: count }, () => word).join(" ");

describe("the bounds of a query, counted as the core counts", () => {
  test.each<[string, string, string[]]>([
    ["runs of blanks", "  a  b ", ["a", "b"]],
    ["tabs and line breaks", "a\tb\nc\rd\ve\ff", ["a", "b", "c", "d", "e", "f"]],
    ["next line, no-break and ideographic spaces", "a\u0085b\u00a0c\u3000d\u2003e", ["a", "b", "c", "d", "e"]],
    ["NUL", "a\u0000b", ["a", "b"]],
    ["zero-width space and byte order mark are not white space", "a\u200bb\ufeffc", ["a\u200bb\ufeffc"]],
    ["quotes and operators are word characters", '"a" -b OR', ['"a"', "-b", "OR"]],
  ])("%s", (_, text, expected) => {
    expect(searchWords(text)).toEqual(expected);
  });

  test.each<[string, string, boolean]>([
    ["16 words", words(16), true],
    ["17 words", words(17), false],
    ["17 words split by a NUL", `${words(16)}\u0000w`, false],
    ["16 words and trailing blanks", `${words(16)}   `, true],
    ["256 characters", "x".repeat(256), true],
    ["257 characters", "x".repeat(257), false],
    ["257 characters, blanks among them", ` ${"x".repeat(255)} `, false],
    // Code points, not UTF-16 units: each of these is two units.
    ["256 characters outside the basic plane", "\u{1F600}".repeat(256), true],
    ["257 characters outside the basic plane", "\u{1F600}".repeat(257), false],
  ])("%s: taken %s", (_, text, fits) => {
    expect(searchFits(text)).toBe(fits);
  });
});

describe("a query past the bounds", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("is not sent, says so where failures go, and lists nothing", async () => {
    const { calls, results, statuses, request } = scriptedCore();
    request.change(connected(words(17)));
    await vi.runAllTimersAsync();
    expect(calls).toHaveLength(0);
    expect(statuses).toEqual([searchBoundText]);
    expect(results).toEqual([null]);
  });

  test("refused by the core all the same shows the core's text and lists nothing", async () => {
    const { calls, results, statuses, request } = scriptedCore();
    request.change(connected("fits here"));
    await vi.advanceTimersByTimeAsync(200);
    calls[0].fail(searchBoundText);
    await vi.runAllTimersAsync();
    expect(statuses).toEqual([searchBoundText]);
    expect(results).toEqual([null]);
  });
});
