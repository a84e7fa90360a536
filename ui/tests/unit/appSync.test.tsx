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
