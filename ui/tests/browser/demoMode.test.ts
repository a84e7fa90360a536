// The page in a plain browser: the demo inbox, the fixed texts, and no way
// out to the core or into browser storage.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, inject, test } from "vitest";
import { openPage, probe, startBrowser, type Browser } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const statusText = (page: Page) => page.locator(".statusbar .statustext").textContent();
const rowSubjects = (page: Page) => page.locator(".virtualrow .subject").allTextContents();
const button = (page: Page, name: string | RegExp) =>
  page.getByRole("button", { name, exact: typeof name === "string" });

describe("the demo inbox", () => {
  test("counts, the first conversation and the open message", async () => {
    const page = await openPage(browser);
    expect(await page.locator(".sidebar .view.current .count").textContent()).toBe("36");
    expect(await page.locator(".pageheading h1").textContent()).toBe("Inbox 18");
    expect(await page.locator(".tabcount").textContent()).toBe("18 conversations");
    expect(await page.getByRole("option").count()).toBeLessThan(18); // only the rows near the view are drawn
    const first = page.locator("#mail-option-0 .message");
    expect(await first.locator(".subject").textContent()).toBe("A calmer space for your inbox · 3");
    expect(await first.getAttribute("class")).toBe("message selected unread");
    expect(await first.locator(".unreaddot").count()).toBe(1);
    expect(await first.locator(".snippet").textContent()).toBe("Hi there, a little more focus for your day…");
    expect(await first.locator(".tag").textContent()).toBe("Personal");
    expect(await page.locator(".readersubject").textContent()).toBe("A calmer space for your inbox");
    expect(await page.locator(".readerbody").textContent()).toMatch(/^Hi there,\n\nWelcome to a little more focus\./);
    expect(await page.locator(".readerbody").textContent()).toMatch(/\n\nMira$/);
    expect(await statusText(page)).toBe("Synthetic demo · no account connected");
    expect(await page.locator(".statusbar .where").textContent()).toBe("Browser demo · memory only");
    expect(await page.getByLabel("Application version 0.1.1").textContent()).toBe("v0.1.1");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");

    await button(page, "Other").click();
    expect(await page.locator(".tabcount").textContent()).toBe("6 conversations");
    expect(await page.locator(".pageheading h1").textContent()).toBe("Inbox 6");
    expect(new Set(await rowSubjects(page))).toEqual(new Set(["October reading list"]));
    await page.close();
  });

  test("the empty views of the other folders and of a search that finds nothing", async () => {
    const page = await openPage(browser);
    for (const folder of ["Sent", "Archive", "Trash"]) {
      await page.locator(".sidebar .view", { hasText: folder }).click();
      expect(await page.locator(".topbar .crumbs strong").textContent()).toBe(folder);
      expect(await page.locator(".pageheading h1").textContent()).toBe(`${folder} 0`);
      expect(await page.locator(".emptyview").textContent()).toBe("Room to breathe.No messages in this view.");
      expect(await page.locator(".emptyreader").textContent()).toBe("A clear view.Select a message to start reading.");
    }
    await page.locator(".sidebar .view", { hasText: "Inbox" }).click();
    const search = page.getByRole("searchbox", { name: "Search cached mail" });
    expect(await search.getAttribute("placeholder")).toBe("Search cached mail");
    await search.fill("no such words");
    expect(await page.locator(".emptyview").textContent()).toBe(
      "Room to breathe.No cached messages match your search.",
    );
    await search.fill("   ");
    expect(await page.locator(".tabcount").textContent()).toBe("18 conversations");
    await search.fill("IDEAS");
    expect(await rowSubjects(page)).toEqual(Array(6).fill("A few ideas for next week"));
    await page.close();
  });

  test.each([
    ["Calendar", "Calendar is planned for Phase 3c. No events or RSVPs are created."],
    ["Templates", "Local templates are planned for the rich composer milestone."],
    ["Mail merge", "Reviewed, per-recipient mail merge is planned for Phase 3b."],
    ["Local test account", "Connect a synthetic test account in Settings to start syncing."],
    ["Synthetic demo", "Connect a synthetic test account in Settings to start syncing."],
    ["About local AI", "On-device AI is a later milestone. No cloud fallback is used."],
    ["Refresh", "Demo inbox is ready. Connect a test account in Settings."],
  ])("%s only says what is planned", async (control, text) => {
    const page = await openPage(browser);
    await button(page, new RegExp(`^${control}`)).click();
    expect(await statusText(page)).toBe(text);
    expect(await page.locator(".tabcount").textContent()).toBe("18 conversations");
    expect(await page.locator(".modal").count()).toBe(0);
    await page.close();
  });
});

describe("dialogs and panels", () => {
  test("every way into the shared dialog, and its one way out", async () => {
    const page = await openPage(browser);
    const ways: [string | RegExp, string][] = [
      [/^New message/, "New message"],
      [/^Drafts/, "New message"],
      [/^Your workspace/, "Workspace settings"],
      [/^Settings/, "Workspace settings"],
      ["Open settings", "Workspace settings"],
    ];
    await button(page, /^Templates/).click();
    for (const [control, title] of ways) {
      await button(page, control).click();
      const dialog = page.getByRole("dialog", { name: title });
      expect(await dialog.locator("h2").textContent()).toBe(title);
      expect(await dialog.locator(".modalstatus").textContent()).toBe(
        "Local templates are planned for the rich composer milestone.",
      );
      // No key closes a dialog.
      await page.keyboard.press("Escape");
      expect(await dialog.count()).toBe(1);
      await dialog.getByRole("button", { name: "Close dialog" }).click();
      expect(await page.getByRole("dialog").count()).toBe(0);
    }
    // "Drafts" leaves the view as it was.
    expect(await page.locator(".topbar .crumbs strong").textContent()).toBe("Inbox");
    expect(await page.locator(".readersubject").textContent()).toBe("A calmer space for your inbox");
    await page.close();
  });

  test("the details rail hides and shows", async () => {
    const page = await openPage(browser);
    const rail = page.locator(".rightpane");
    expect(await rail.textContent()).toContain(
      "Calendar and invitation assistance will arrive after the mail foundation is stable.",
    );
    await button(page, "Close details panel").click();
    expect(await rail.count()).toBe(0);
    await button(page, "Toggle details panel").click();
    expect(await rail.count()).toBe(1);
    await button(page, "Toggle details panel").click();
    expect(await rail.count()).toBe(0);
    await page.close();
  });
});

describe("in a plain browser", () => {
  test("no command is ever called and nothing is stored, whatever the user does", async () => {
    const page = await openPage(browser);
    const list = page.getByRole("listbox", { name: "Messages" });
    await list.focus();
    for (const key of ["ArrowDown", "ArrowDown", "Enter", "ArrowUp", "Enter", "n", "N", "Escape"]) {
      await page.keyboard.press(key);
    }
    await page.locator("#mail-option-2 .message").click();
    const search = page.getByRole("searchbox", { name: "Search cached mail" });
    await search.fill("design");
    await search.fill("");
    for (const name of [
      /^Other/,
      /^Focused/,
      /^Sent/,
      /^Inbox/,
      /^Calendar/,
      /^Local test account/,
      "Refresh",
      "About local AI",
      "Toggle details panel",
      "Toggle details panel",
    ]) {
      await button(page, name).click();
    }
    await button(page, /^Outbox/).click();
    await button(page, "Close outbox").click();
    for (const name of [/^New message/, /^Drafts/, /^Settings/, "Open settings", /^Your workspace/]) {
      await button(page, name).click();
      await button(page, "Close dialog").click();
    }
    await page.locator(".brand").click();
    // Long enough for the search request's wait to have run out.
    await page.waitForFunction(() => new Promise((done) => setTimeout(() => done(true), 300)));

    const seen = await probe(page);
    expect(seen.markerLookups).toBe(1);
    expect(seen.calls).toEqual([]);
    expect(seen.storageWrites).toEqual([]);
    const stored = await page.evaluate(async () => ({
      local: localStorage.length,
      session: sessionStorage.length,
      cookie: document.cookie,
      databases: (await indexedDB.databases()).length,
      caches: (await caches.keys()).length,
    }));
    expect(stored).toEqual({ local: 0, session: 0, cookie: "", databases: 0, caches: 0 });
    expect(page.url()).toBe(new URL("/", page.url()).href);
    await page.close();
  });

  test("the page loads exactly its three files and nothing else", async () => {
    const page = await browser.context.newPage();
    const requested: string[] = [];
    page.on("request", (request) => requested.push(request.url()));
    await page.goto(inject("pageUrl"));
    await page.locator(".virtualrow").first().waitFor();
    await page.waitForLoadState("networkidle");
    const paths = requested.map((url) => new URL(url).pathname);
    expect(paths).toHaveLength(3);
    expect(paths[0]).toBe("/");
    expect(paths.filter((path) => /^\/assets\/index-[A-Za-z0-9]{8}\.css$/.test(path))).toHaveLength(1);
    expect(paths.filter((path) => /^\/assets\/index-[A-Za-z0-9]{8}\.js$/.test(path))).toHaveLength(1);
    expect(new Set(requested.map((url) => new URL(url).origin)).size).toBe(1);
    await page.close();
  });
});
