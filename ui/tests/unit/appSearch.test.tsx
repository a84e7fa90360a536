// The whole page searching a restored account inside the desktop shell:
// the search box takes at most the core's characters, a query of more
// words than the core takes is not sent, lists nothing and the user is told
// to shorten it, and any other failure keeps the page's own text.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { header } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
  await page.restore([header(1)]);
});
afterEach(() => page.stop());

const box = ".searchfield input";
const words = (count: number) => Array.from({ length: count }, (_, at) => `w${at}`).join(" ");
const boundText = "Search is limited to 16 words and 256 characters. Shorten the search and try again.";
const failureText = "Search is unavailable. Your cached mail is preserved.";
const listedSubjects = () => [...document.querySelectorAll(".virtualrow .subject")].map((row) => row.textContent);

describe("searching", () => {
  test("the search box takes at most 256 characters", () => {
    expect(document.querySelector<HTMLInputElement>(box)?.maxLength).toBe(256);
  });

  test("16 words are searched", async () => {
    await page.type(box, words(16));
    await page.wait(200);
    expect(page.calls("search_mail")).toBe(1);
    await page.answer("search_mail", [header(7, { subject: "Found" })]);
    expect(listedSubjects()).toEqual(["Found"]);
  });

  test.each<[string, string]>([
    ["17 words", words(17)],
    ["17 words, one after a NUL", `${words(16)}\u0000w`],
    ["257 characters", "x".repeat(257)],
  ])("%s are not sent, and the status bar says to shorten the search", async (_, text) => {
    await page.type(box, text);
    await page.wait(200);
    expect(page.calls("search_mail")).toBe(0);
    expect(page.failure()).toBe(boundText);
  });

  test("a query past the bounds after one that ran lists nothing: the last results do not stay", async () => {
    await page.type(box, "budget");
    await page.wait(200);
    await page.answer("search_mail", [header(7, { subject: "Found" })]);
    expect(listedSubjects()).toEqual(["Found"]);

    await page.type(box, words(17));
    await page.wait(200);
    expect(page.calls("search_mail")).toBe(1);
    expect(listedSubjects()).toEqual([]);
    expect(page.text(".listpane .emptyview")).toContain(boundText);
    expect(page.failure()).toBe(boundText);
  });

  test.each<[string, string, string]>([
    ["its bounds", boundText, boundText],
    ["anything else", "Local storage is unavailable.", failureText],
  ])("a search the core refuses for %s shows the page's text for it", async (_, refusal, shown) => {
    await page.type(box, "budget");
    await page.wait(200);
    await page.refuse("search_mail", refusal);
    expect(page.failure()).toBe(shown);
  });
});

describe("the empty list under a search", () => {
  const emptyView = () => page.text(".listpane .emptyview");

  test.each<[string, string, () => Promise<void>, string]>([
    ["past the bounds, never run", words(17), async () => undefined, boundText],
    [
      "run and matching nothing",
      "budget",
      () => page.answer("search_mail", []),
      "No cached messages match your search.",
    ],
  ])("a query %s says why nothing is listed, whatever the status bar shows", async (_, text, answer, reason) => {
    await page.type(box, text);
    await page.wait(200);
    await answer();
    expect(emptyView()).toContain(reason);
    // The user reads, clicks elsewhere, and closes whatever the status bar said.
    await page.wait(3_000);
    await page.clickElement(document.querySelector(".pageheading"));
    if (page.button("Dismiss notice")) await page.click("Dismiss notice");
    expect(page.failure()).toBeNull();
    expect(emptyView()).toContain(reason);
  });
});
