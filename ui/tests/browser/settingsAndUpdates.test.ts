// Settings and updates in a plain browser: the fixed texts, the form's own
// checks, and no way out to the core, on demand or on a timer.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openPage, probe, startBrowser, type Browser } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const settings = (page: Page) => page.getByRole("dialog", { name: "Workspace settings" });
const dialogStatus = (page: Page) => settings(page).locator(".modalstatus").textContent();

async function openSettings(page: Page) {
  await page.getByRole("button", { name: "Open settings" }).click();
  return settings(page);
}

describe("settings in a plain browser", () => {
  test("the form, the storage section and their texts", async () => {
    const page = await openPage(browser);
    const dialog = await openSettings(page);
    expect(await dialog.locator(".settingsnote").textContent()).toBe(
      "This milestone connects to a local synthetic test server. Credentials are stored in the OS credential store. Browser preview cannot connect.",
    );
    const labels = await dialog
      .locator(".settingsgrid .fieldlabel")
      .evaluateAll((spans) => spans.map((span) => [span.textContent, getComputedStyle(span).textTransform]));
    expect(labels.map(([label]) => label)).toEqual([
      "Account ID",
      "email",
      "username",
      "imap host",
      "imap port",
      "smtp host",
      "smtp port",
      "Password",
    ]);
    expect(new Set(labels.map(([, transform]) => transform))).toEqual(new Set(["capitalize"]));
    const inputs = await dialog.locator(".settingsgrid input").evaluateAll((fields) =>
      fields.map((field) => {
        const input = field as HTMLInputElement;
        return [input.type, input.value, input.required, input.getAttribute("autocomplete")];
      }),
    );
    expect(inputs).toEqual([
      ["text", "local-test", true, null],
      ["text", "tester@example.com", true, null],
      ["text", "tester@example.com", true, null],
      ["text", "localhost", true, null],
      ["number", "1993", true, null],
      ["text", "localhost", true, null],
      ["number", "1587", true, null],
      ["password", "", true, "off"],
    ]);
    // Two columns, one in a narrow window.
    const columns = () =>
      dialog.locator(".settingsgrid").evaluate((grid) => getComputedStyle(grid).gridTemplateColumns.split(" ").length);
    expect(await columns()).toBe(2);
    await page.setViewportSize({ width: 700, height: 850 });
    expect(await columns()).toBe(1);

    const storage = dialog.getByRole("region", { name: "Local mail storage" });
    expect(await storage.locator("h3").textContent()).toBe("Local mail storage");
    expect(await storage.locator("select option").allTextContents()).toEqual([
      "Headers only · open messages on demand",
      "Smart · recent messages and opened mail",
      "All available message bodies",
    ]);
    const save = storage.getByRole("button", { name: "Save storage preferences" });
    expect(await save.isDisabled()).toBe(true);
    expect(await storage.textContent()).toContain("Connect a test account to save storage preferences.");
    expect(await dialog.locator(".cachingnote").textContent()).toBe(
      "Smart caching foundation100-UID sync batches, newest Inbox first. Up to five recent bodies cached per refresh (60 days). 250 MB background-body budget; opened messages protected. Historical backfill is pending.",
    );
    await page.close();
  });

  test("the appearance switch flips the theme for this page only", async () => {
    const page = await openPage(browser);
    const dialog = await openSettings(page);
    const theme = (name: string) =>
      page.waitForFunction((want) => document.documentElement.dataset.theme === want, name);
    await dialog.getByRole("button", { name: "Appearance: Light · switch", exact: true }).click();
    await theme("dark");
    expect(await page.evaluate(() => getComputedStyle(document.querySelector(".modal")!).backgroundColor)).toBe(
      "rgb(37, 44, 36)",
    );
    await dialog.getByRole("button", { name: "Appearance: Dark · switch", exact: true }).click();
    await theme("light");
    await page.close();
  });

  test("Test & connect runs only past the form's checks, then says connections need the desktop application", async () => {
    const page = await openPage(browser);
    const dialog = await openSettings(page);
    const connect = dialog.getByRole("button", { name: "Test & connect" });
    const password = dialog.locator('input[type="password"]');
    // Without a password, and with a storage value out of bounds, nothing happens.
    await connect.click();
    expect(await dialogStatus(page)).toBe("Synthetic demo · no account connected");
    await password.fill("secret");
    const days = dialog.getByRole("spinbutton", { name: /Recent message window/ });
    await days.fill("29");
    await connect.click();
    expect(await dialogStatus(page)).toBe("Synthetic demo · no account connected");
    await days.fill("90");
    // An emptied port is 0, which the form lets through (the core would refuse it).
    await dialog.getByRole("spinbutton", { name: /imap port/i }).fill("");
    expect(await dialog.getByRole("spinbutton", { name: /imap port/i }).inputValue()).toBe("0");
    // Enter in a single-line field submits the form.
    await password.press("Enter");
    expect(await dialogStatus(page)).toBe(
      "Account connections require the desktop application. This browser preview uses synthetic data.",
    );
    expect(await settings(page).count()).toBe(1);
    expect(await password.inputValue()).toBe("secret");
    // The values live in the page, not in the dialog.
    await dialog.getByRole("button", { name: "Close dialog" }).click();
    await openSettings(page);
    expect(await dialog.getByRole("spinbutton", { name: /imap port/i }).inputValue()).toBe("0");
    expect(await dialog.getByRole("spinbutton", { name: /Recent message window/ }).inputValue()).toBe("60");
    expect((await probe(page)).calls).toEqual([]);
    await page.close();
  });

  test("storage numbers are kept as typed, fractions and all; an emptied one blocks the form", async () => {
    const page = await openPage(browser);
    const dialog = await openSettings(page);
    const budget = dialog.getByRole("spinbutton", { name: /Body cache budget/ });
    const valid = () => budget.evaluate((input) => (input as HTMLInputElement).validity.valid);
    for (const typed of ["2.5", "100.05", "40"]) {
      await budget.selectText();
      await page.keyboard.type(typed);
      expect(await budget.inputValue()).toBe(typed);
      expect(await valid()).toBe(true);
    }
    await budget.fill("");
    expect(await budget.inputValue()).toBe("");
    expect(await valid()).toBe(false);
    await page.close();
  });
});

describe("updates in a plain browser", () => {
  test("the button opens a dialog that only says updates need the desktop application; nothing is ever asked", async () => {
    const page = await openPage(browser, undefined, { clock: true });
    // Past the first check and two twelve-hour ones: a browser page has no timer to run.
    await page.clock.runFor(24 * 3600_000 + 11_000);
    const updates = page.getByRole("button", { name: "Updates" });
    expect(await page.getByRole("dialog").count()).toBe(0);
    await updates.click();
    const dialog = page.getByRole("dialog", { name: "Application updates" });
    expect(await dialog.locator("h2").textContent()).toBe("Application updates");
    expect(await dialog.locator(".updatebody").textContent()).toBe(
      "Installed v0.1.1Automatic updates are available in the desktop application. This browser preview does not download or install software.",
    );
    expect(await dialog.locator(".updatefooter").textContent()).toBe(
      " Signed packages · no mailbox data in update requests",
    );
    expect(await dialog.locator(".updatebody button").count()).toBe(0);
    // Above the shared dialog, as when an offer opens it by itself (the
    // settings overlay covers the button, so the click goes in directly).
    await page.getByRole("button", { name: "Close update dialog" }).click();
    await page.getByRole("button", { name: "Open settings" }).click();
    await page.evaluate(() => (document.querySelector(".updatebutton") as HTMLButtonElement).click());
    const stacked = await page.evaluate(() => {
      const dialog = document.querySelector('[aria-label="Application updates"]')!.getBoundingClientRect();
      const top = document.elementFromPoint(dialog.x + dialog.width / 2, dialog.y + 10);
      return top?.closest('[role="dialog"]')?.getAttribute("aria-label");
    });
    expect(stacked).toBe("Application updates");
    await page.getByRole("button", { name: "Close update dialog" }).click();
    expect(await page.getByRole("dialog").count()).toBe(1);
    expect((await probe(page)).calls).toEqual([]);
    await page.close();
  });
});
