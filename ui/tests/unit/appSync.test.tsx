// The whole page syncing a restored account inside the desktop shell: the
// status bar switches from the page's message to the sync status, shows a
// failing sync whether or not a batch ever arrived, and Pause then Resume
// during a batch in flight starts the next run as soon as it has answered.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import type { SyncProgress } from "../../src/records";
import { header } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
  await page.restore([header(1)]);
});
afterEach(() => page.stop());

const progress = (metadata: number, bodies = 0, history_complete = false): SyncProgress => ({
  metadata,
  bodies,
  server_count: 300,
  history_complete,
});
const statusText = () => page.text(".statusbar .statustext");
const dotFailing = () => document.querySelector(".statusbar .dot")?.classList.contains("failing") ?? null;
const connectionFailed = "Connection failed. Check hostname, port and network.";
const pausedText = "Sync paused. The checkpoint was preserved.";

/** Answers the rest of a run's first batch: its header page, the body cache and the stored status. */
async function finishFirstBatch(stored: SyncProgress) {
  await page.answer("headers", [header(2), header(1)]);
  await page.answer("cache_recent", 0);
  await page.answer("sync_progress", stored);
}

describe("the status bar while syncing", () => {
  test("switches from the restore message to the sync status with the first batch", async () => {
    expect(statusText()).toBe("Cached inbox restored · provider connection checked on refresh");
    await page.wait(299);
    expect(page.calls("sync")).toBe(0);
    await page.wait(1);
    expect(page.calls("sync")).toBe(1);
    await page.answer("sync", { progress: progress(100) });
    expect(statusText()).toBe("100 / 300 headers · 0 bodies cached");
    await finishFirstBatch(progress(100, 5));
    expect(statusText()).toBe("100 / 300 headers · 5 bodies cached");
    expect(dotFailing()).toBe(false);
  });

  test("a sync that fails from the start is shown, with the core's words, and the dot is not healthy", async () => {
    await page.wait(300);
    await page.refuse("sync", connectionFailed);
    expect(statusText()).toContain("Offline or sync error");
    expect(statusText()).toContain(connectionFailed);
    expect(statusText()).not.toContain("Cached inbox restored");
    expect(dotFailing()).toBe(true);

    // Backing off, the next run comes a minute later; once it succeeds the mark goes.
    await page.wait(59_999);
    expect(page.calls("sync")).toBe(1);
    await page.wait(1);
    await page.answer("sync", { progress: progress(100) });
    await finishFirstBatch(progress(100, 5));
    expect(statusText()).toBe("100 / 300 headers · 5 bodies cached");
    expect(dotFailing()).toBe(false);
  });

  test("a failure after a batch marks the sync status", async () => {
    await page.wait(300);
    await page.answer("sync", { progress: progress(100) });
    await finishFirstBatch(progress(100, 5));
    await page.wait(200);
    await page.refuse("sync", connectionFailed);
    expect(statusText()).toBe("100 / 300 headers · 5 bodies cached · Offline or sync error");
    expect(dotFailing()).toBe(true);
  });
});

describe("Pause and Resume", () => {
  test("a pause during a batch shows Paused and keeps no error", async () => {
    await page.wait(300);
    await page.answer("sync", { progress: progress(100) });
    await finishFirstBatch(progress(100, 5));
    await page.wait(200);
    await page.click("Pause sync");
    expect(page.calls("pause_sync")).toBe(1);
    await page.refuse("sync", pausedText);
    expect(statusText()).toBe("Paused · 100 / 300 headers · 5 bodies cached");
    expect(page.button("Resume sync")).not.toBeNull();
    // While paused the schedule starts nothing.
    await page.wait(120_000);
    expect(page.calls("sync")).toBe(2);
  });

  test("Resume while the interrupted batch is in flight starts a run as soon as it answers", async () => {
    await page.wait(300);
    expect(page.calls("sync")).toBe(1);
    await page.click("Pause sync");
    await page.click("Resume sync");
    await page.refuse("sync", pausedText);
    expect(page.calls("sync")).toBe(2);
    expect(statusText()).not.toContain("Offline or sync error");
    expect(statusText()).not.toContain(pausedText);
    await page.answer("sync", { progress: progress(100) });
    expect(statusText()).toBe("100 / 300 headers · 0 bodies cached");
  });

  test("Resume after the run has ended starts one at once", async () => {
    await page.wait(300);
    await page.click("Pause sync");
    await page.refuse("sync", pausedText);
    expect(page.calls("sync")).toBe(1);
    await page.click("Resume sync");
    expect(page.calls("sync")).toBe(2);
  });
});

describe("the page's messages beside the sync line", () => {
  const synced = "5 / 5 headers · 0 bodies cached";
  const refusal = "The mail server rejected this submission. Review account and recipient settings.";
  const wholeBar = () => page.text(".statusbar") ?? "";

  /** The first run stores the whole history of five messages: the sync line is there from now on. */
  async function syncAll() {
    const complete: SyncProgress = { metadata: 5, server_count: 5, bodies: 0, history_complete: true };
    await page.wait(300);
    await page.answer("sync", { progress: complete });
    await finishFirstBatch(complete);
    expect(statusText()).toBe(synced);
  }

  test("a send the server refuses is shown with the core's words, as a failure, until the user closes it", async () => {
    await syncAll();
    await page.sendLunch(7);
    await page.refuse("submit_queued", refusal);

    expect(wholeBar()).toContain(`Submission stopped. Review the existing entry in Outbox. ${refusal}`);
    expect(statusText()).toBe(synced);
    expect(dotFailing()).toBe(true);
    expect(document.querySelector('.statusbar [role="alert"]')?.textContent).toBe(
      `Submission stopped. Review the existing entry in Outbox. ${refusal}`,
    );
    // Neither a click elsewhere nor time takes it away.
    await page.clickElement(document.querySelector(".searchfield input"));
    await page.wait(50_000);
    await page.clickElement(document.querySelector(".searchfield input"));
    expect(wholeBar()).toContain(refusal);
    expect(dotFailing()).toBe(true);

    await page.click("Dismiss notice");
    expect(wholeBar()).not.toContain(refusal);
    expect(statusText()).toBe(synced);
    expect(dotFailing()).toBe(false);
  });

  test("a confirmation is shown beside the sync line for a short while", async () => {
    await syncAll();
    await page.sendLunch(7);
    expect(wholeBar()).toContain("Message queued · you have 10 seconds to undo submission.");
    await page.answer("submit_queued", null);
    expect(wholeBar()).toContain("Message accepted by the SMTP provider.");
    expect(dotFailing()).toBe(false);
    await page.wait(9_999);
    expect(wholeBar()).toContain("Message accepted by the SMTP provider.");
    await page.wait(1);
    expect(wholeBar()).not.toContain("Message accepted by the SMTP provider.");
    expect(statusText()).toBe(synced);
  });

  test.each<[string, () => Promise<void>, string]>([
    [
      "a draft save the core refuses",
      async () => {
        await page.click("New message");
        await page.type(".composebody", "Unsent words");
        await page.wait(500);
        await page.refuse("save_draft", "Local storage is unavailable.");
      },
      "Draft could not be saved",
    ],
    [
      "an undo the core refuses",
      async () => {
        await page.sendLunch(7);
        await page.click("Undo send");
        await page.refuse("undo_queued", "This message is no longer queued.");
      },
      "Could not undo: submission may have started, or another draft is being edited. Check Outbox.",
    ],
    [
      "a search the core cannot run",
      async () => {
        await page.type(".searchfield input", "budget");
        await page.wait(200);
        await page.refuse("search_mail", "Local storage is unavailable.");
      },
      "Search is unavailable. Your cached mail is preserved.",
    ],
    [
      "a search past the bounds",
      async () => {
        await page.type(".searchfield input", Array.from({ length: 17 }, (_, at) => `w${at}`).join(" "));
        await page.wait(200);
      },
      "Search is limited to 16 words and 256 characters. Shorten the search and try again.",
    ],
  ])("%s is shown ahead of the sync line, marked as a failure", async (_, act, shown) => {
    await syncAll();
    await act();
    expect(wholeBar()).toContain(shown);
    expect(statusText()).toBe(synced);
    expect(dotFailing()).toBe(true);
  });
});
