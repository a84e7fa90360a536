// The status bar's notes at every window width the page lays out: a send's
// undo notice and its refusal each get a readable column, the bar stays a
// few lines high, and the sidebar's icon-only buttons keep their names.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openPage, startBrowser, type Browser } from "./chromium";
import { header, storedAccount } from "../unit/header";
import { openPageInShell, settleHeld, type Outcome } from "./shellStandIn";

let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const refusal = "The mail server rejected this submission. Review account and recipient settings.";
const stopped = `Submission stopped. Review the existing entry in Outbox. ${refusal}`;
const queued = "Message queued · you have 10 seconds to undo submission.";
const complete = { metadata: 2, server_count: 2, bodies: 0, history_complete: true };
/** A restored account whose inbox is synced whole; sends are queued as id 7 and their submission waits. */
const restoredAccount: Record<string, Outcome> = {
  load_draft: { result: null },
  current_account: { result: storedAccount },
  headers: { result: [header(2), header(1)] },
  sync: { result: { progress: complete } },
  cache_recent: { result: 0 },
  sync_progress: { result: complete },
  save_draft: { result: null },
  queue_message: { result: 7 },
};

/** The note's box, whether its words run past it, and the status bar's height. */
function measure(page: Page, selector: string) {
  return page.evaluate((noteSelector) => {
    const note = document.querySelector(noteSelector);
    const bar = document.querySelector(".statusbar");
    if (!note || !bar) return null;
    const box = note.getBoundingClientRect();
    return {
      text: note.textContent,
      width: box.width,
      cut: note.scrollWidth > note.clientWidth + 1 || note.scrollHeight > note.clientHeight + 1,
      insideWindow: box.left >= 0 && box.right <= window.innerWidth && box.bottom <= window.innerHeight,
      barHeight: bar.getBoundingClientRect().height,
      dot: getComputedStyle(bar.querySelector(".dot") ?? bar).backgroundColor,
    };
  }, selector);
}

describe("a send's notes in the status bar", () => {
  const widths = [500, 560, 700, 1000, 1400];
  const healthy = "rgb(197, 255, 0)";
  const failing = "rgb(229, 83, 61)";
  const notes: [string, string, string, string][] = [
    ["the undo notice", ".statusbar .statusnote", queued, healthy],
    ["a refusal", '.statusbar [role="alert"]', stopped, failing],
  ];
  const cases = widths.flatMap((width) =>
    notes.map(([name, selector, text, dot]) => [width, name, selector, text, dot] as const),
  );

  test.each(cases)("at %i px %s is read whole in a bar a few lines high", async (width, name, selector, text, dot) => {
    const page = await openPageInShell(browser, { width, height: 850 }, restoredAccount);
    await page.locator(".statusbar .statustext", { hasText: "2 / 2 headers · 0 bodies cached" }).waitFor();
    await page.locator(".sidebar .newmessage").click();
    const compose = page.getByRole("dialog", { name: "New message" });
    await compose.getByLabel("To").fill("bob@example.com");
    await compose.getByLabel("Subject").fill("Lunch");
    page.once("dialog", (question) => void question.accept());
    await compose.getByRole("button", { name: "Review & send" }).click();
    await page.locator(".statusbar .statusnote", { hasText: queued }).waitFor({ state: "attached" });
    if (name === "a refusal") await settleHeld(page, "submit_queued", { refusal });

    await page.locator(selector, { hasText: text }).waitFor({ state: "attached" });
    const shown = await measure(page, selector);
    expect(shown?.width).toBeGreaterThanOrEqual(200);
    expect(shown?.barHeight).toBeLessThan(140);
    expect(shown).toMatchObject({ text, cut: false, insideWindow: true, dot });
    await page.close();
  });
});

describe("the sidebar as a column of icons", () => {
  const named = [
    "New message",
    "Inbox",
    "Sent",
    "Drafts",
    "Archive",
    "Trash",
    "Outbox",
    "Calendar",
    "Templates",
    "Mail merge",
    "Local test account",
    "Synthetic demo",
    "Settings",
  ];

  test.each([800, 700, 500])("at %i px every button shown keeps its name", async (width) => {
    const page = await openPage(browser, { width, height: 850 });
    const sidebar = page.locator(".sidebar");
    for (const name of named) {
      await expect(sidebar.getByRole("button", { name, exact: true }).isVisible(), name).resolves.toBe(true);
    }
    expect(await sidebar.locator("button:visible").count()).toBe(named.length);
    await page.close();
  });
});
