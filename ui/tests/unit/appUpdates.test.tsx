// The whole page's update dialog inside the desktop shell: a version the
// user put off, or was shown, stays put off when the dialog is closed during
// a check, and
// a new attempt at finishing drops the previous attempt's failure.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { header } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { host, start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
  await page.restore([header(1)]);
});
afterEach(() => page.stop());

const dialog = () => document.querySelector('[role="dialog"][aria-label="Application updates"]');
const alertText = () => document.querySelector('.updatedialog [role="alert"]')?.textContent ?? null;
const offer = (version: string) => ({ configured: true, available: { version, notes: `What is new in ${version}` } });

async function offered(version: string) {
  await page.wait(10_000);
  await page.answer("check_update", offer(version));
  expect(dialog()).not.toBeNull();
}

describe("the update dialog", () => {
  test("closed while a check runs, a version put off stays put off", async () => {
    await offered("0.2.0");
    await page.click("Later");
    expect(dialog()).toBeNull();

    await page.click("Updates");
    expect(page.calls("check_update")).toBe(2);
    expect(page.text(".updatedialog [role=status]")).toBe("Checking the update server…");
    await page.click("Close update dialog");
    await page.answer("check_update", offer("0.2.0"));
    expect(dialog()).toBeNull();

    // Another version still opens it by itself.
    await page.click("Updates");
    await page.click("Close update dialog");
    await page.answer("check_update", offer("0.3.0"));
    expect(dialog()).not.toBeNull();
  });

  test("closed while the timer's check runs, the version it showed is put off", async () => {
    await offered("0.2.0");
    // The twelve-hourly check starts while the dialog still shows the offer.
    await page.wait(720 * 60_000);
    expect(page.calls("check_update")).toBe(2);
    await page.click("Close update dialog");
    await page.answer("check_update", offer("0.2.0"));
    expect(dialog()).toBeNull();
  });

  test("a new attempt at finishing clears the failure of the one before", async () => {
    await offered("0.2.0");
    await page.click("Approve & update in background");
    await page.answer("download_update", null);
    await page.click("Finish update & restart");
    expect(page.calls("save_draft")).toBe(1);
    await page.refuse("save_draft", "Local storage is unavailable.");
    expect(alertText()).toBe(
      "Could not save your draft or finish the update. Your current app remains open; try again.",
    );

    await page.click("Finish update & restart");
    expect(page.text(".updatebody > p:not(.versions)")).toBe("Saving your draft and starting installation…");
    expect(alertText()).toBeNull();
    await page.answer("save_draft", null);
    expect(host.last("install_update").args).toEqual({ version: "0.2.0" });
  });
});
