// The whole page's failures inside the desktop shell: a failure stays in
// the status bar until the user closes it with its own button, or a newer
// failure takes its place; closing a dialog, a modifier key, a press on its
// words, time and a confirmation after it leave it where it is.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { SyncProgress } from "../../src/records";
import { header, storedAccount } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
});
afterEach(() => page.stop());

const refusal = "The mail server rejected this submission. Review account and recipient settings.";
const stopped = `Submission stopped. Review the existing entry in Outbox. ${refusal}`;
const restored = "Cached inbox restored · provider connection checked on refresh";
const synced = "5 / 5 headers · 0 bodies cached";
const wholeBar = () => page.text(".statusbar") ?? "";
const dotFailing = () => document.querySelector(".statusbar .dot")?.classList.contains("failing") ?? null;
/** Long enough for anyone to have read what arrived before acting. */
const readingMs = 3_000;

/** The first run stores the whole history: the sync line holds the status bar from now on. */
async function syncAll() {
  const complete: SyncProgress = { metadata: 5, server_count: 5, bodies: 0, history_complete: true };
  await page.wait(300);
  await page.answer("sync", { progress: complete });
  await page.answer("headers", [header(1)]);
  await page.answer("cache_recent", 0);
  await page.answer("sync_progress", complete);
  expect(page.text(".statusbar .statustext")).toBe(synced);
}

describe("a refused send", () => {
  /** A send the server refuses while the Outbox covers the page. */
  async function refusedUnderOutbox() {
    await page.restore([header(1)]);
    await syncAll();
    await page.sendLunch(7);
    await page.click("Outbox");
    await page.answer("outbox", []);
    await page.refuse("submit_queued", refusal);
    expect(page.failure()).toBe(stopped);
    await page.wait(readingMs);
  }

  const keyAlone = (key: string) => async () => {
    const init = { key, bubbles: true, cancelable: true };
    document.body.dispatchEvent(new KeyboardEvent("keydown", init));
    document.body.dispatchEvent(new KeyboardEvent("keyup", init));
  };

  test.each<[string, () => Promise<void>]>([
    ["closing the Outbox", () => page.click("Close outbox")],
    ["Shift alone", keyAlone("Shift")],
    ["Control alone", keyAlone("Control")],
    ["Alt alone", keyAlone("Alt")],
    [
      "a press on its words to select them",
      async () => {
        const note = document.querySelector('.statusbar [role="alert"]');
        for (const type of ["pointerdown", "mousedown", "pointerup", "mouseup"]) {
          note?.dispatchEvent(new (type.startsWith("pointer") ? PointerEvent : MouseEvent)(type, { bubbles: true }));
        }
      },
    ],
    ["time", () => page.wait(60_000)],
  ])("arriving under the Outbox, it stays through %s", async (_, move) => {
    await refusedUnderOutbox();
    await move();
    await page.wait(readingMs);
    expect(page.failure()).toBe(stopped);
    expect(dotFailing()).toBe(true);
  });

  test("its own button, named and reached by the keyboard, closes it", async () => {
    await refusedUnderOutbox();
    await page.click("Close outbox");
    const close = page.button("Dismiss notice");
    expect(close?.type).toBe("button");
    expect(close?.tabIndex).toBe(0);
    await page.click("Dismiss notice");
    expect(page.failure()).toBeNull();
    expect(page.button("Dismiss notice")).toBeNull();
    expect(wholeBar()).not.toContain(refusal);
    expect(dotFailing()).toBe(false);
    expect(page.text(".statusbar .statustext")).toBe(synced);
  });
});

describe("a failure and the messages after it", () => {
  test("a failed draft restore stays beside the inbox-restored confirmation, through its 10 s and the first sync", async () => {
    await page.refuse("load_draft", "Local storage is unavailable.");
    await page.answer("current_account", storedAccount);
    await page.wait(115);
    await page.answer("headers", [header(1)]);
    expect(page.failure()).toBe("Could not restore draft");
    expect(wholeBar()).toContain(restored);

    await syncAll();
    expect(page.failure()).toBe("Could not restore draft");
    expect(wholeBar()).toContain(restored);
    await page.wait(10_000);
    // The confirmation has had its 10 s; the failure has not been closed.
    expect(wholeBar()).not.toContain(restored);
    expect(page.failure()).toBe("Could not restore draft");
    expect(dotFailing()).toBe(true);
  });

  test("a newer failure takes the older one's place; the confirmation before it goes", async () => {
    await page.restore([header(1)]);
    await syncAll();
    expect(wholeBar()).toContain(restored);
    await page.type(".searchfield input", "budget");
    await page.wait(200);
    await page.refuse("search_mail", "Local storage is unavailable.");
    expect(page.failure()).toBe("Search is unavailable. Your cached mail is preserved.");
    expect(wholeBar()).not.toContain(restored);

    await page.type(".searchfield input", Array.from({ length: 17 }, (_, at) => `w${at}`).join(" "));
    await page.wait(200);
    expect(page.failure()).toBe("Search is limited to 16 words and 256 characters. Shorten the search and try again.");
    expect(document.querySelectorAll('.statusbar [role="alert"]')).toHaveLength(1);
  });
});
