import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { SearchRequest, searchFailureText, type SearchInput } from "../../src/search/searchRequest";
import type { Header } from "../../src/records";
import { header } from "./header";

// A core whose answers the test releases one by one.
function scriptedCore() {
  const calls: { account: string; query: string; answer(found: Header[]): void; fail(): void }[] = [];
  const results: (Header[] | null)[] = [];
  const statuses: string[] = [];
  const request = new SearchRequest({
    search: (account, query) =>
      new Promise((resolve, reject) => calls.push({ account, query, answer: resolve, fail: () => reject("down") })),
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
