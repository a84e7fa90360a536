// The conversation list as a list box: keys, the active row, scrolling and
// the rows it draws.

import type { Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openPage, startBrowser, type Browser } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const rowHeight = 112;

async function listOf(page: Page): Promise<Locator> {
  const list = page.getByRole("listbox", { name: "Messages" });
  await list.focus();
  return list;
}

const active = (list: Locator) => list.getAttribute("aria-activedescendant");
const scrollTop = (list: Locator) => list.evaluate((element) => element.scrollTop);

async function press(page: Page, key: string, times = 1) {
  for (let n = 0; n < times; n++) await page.keyboard.press(key);
}

describe("the message list", () => {
  test("draws fixed rows near the view only, with spacers hidden from assistive technology", async () => {
    const page = await openPage(browser);
    const list = await listOf(page);
    const layout = await list.evaluate((element) => ({
      height: element.clientHeight,
      rows: [...element.querySelectorAll('[role="option"]')].map((row) => ({
        id: row.id,
        height: row.getBoundingClientRect().height,
        posinset: row.getAttribute("aria-posinset"),
        setsize: row.getAttribute("aria-setsize"),
      })),
      spacers: [...element.querySelectorAll(".spacer")].map((spacer) => ({
        hidden: spacer.getAttribute("aria-hidden"),
        height: spacer.getBoundingClientRect().height,
      })),
    }));
    const drawn = Math.ceil(layout.height / rowHeight) + 8;
    expect(layout.rows).toHaveLength(drawn);
    expect(layout.rows.every((row) => row.height === rowHeight && row.setsize === "18")).toBe(true);
    expect(layout.rows.map((row) => row.id)).toEqual(layout.rows.map((_, n) => `mail-option-${n}`));
    expect(layout.rows[0].posinset).toBe("1");
    expect(layout.spacers).toEqual([
      { hidden: "true", height: 0 },
      { hidden: "true", height: (18 - drawn) * rowHeight },
    ]);
    expect(await list.getAttribute("tabindex")).toBe("0");
    expect(await page.locator(".virtualrow button").first().getAttribute("tabindex")).toBe("-1");
    await page.close();
  });

  test("ArrowDown, ArrowUp and Enter move the active row, scroll just enough and open", async () => {
    const page = await openPage(browser);
    const list = await listOf(page);
    expect(await active(list)).toBe("mail-option-0");
    await press(page, "ArrowUp");
    expect(await active(list)).toBe("mail-option-0");
    expect(await scrollTop(list)).toBe(0);

    await press(page, "ArrowDown");
    expect(await active(list)).toBe("mail-option-1");
    expect(await page.locator("#mail-option-1").getAttribute("aria-selected")).toBe("true");
    expect(await page.locator("#mail-option-0").getAttribute("aria-selected")).toBe("false");
    await press(page, "Enter");
    expect(await page.locator(".readersubject").textContent()).toBe("Friday project catch-up");
    expect(await page.locator("#mail-option-1 .message").getAttribute("class")).toBe("message selected");
    expect(await page.locator("#mail-option-0 .message").getAttribute("class")).toBe("message unread");

    // Down past the fold: the offset makes the row's bottom the list's bottom.
    const height = await list.evaluate((element) => element.clientHeight);
    const below = Math.ceil(height / rowHeight) + 1;
    await press(page, "ArrowDown", below - 1);
    expect(await active(list)).toBe(`mail-option-${below}`);
    expect(await scrollTop(list)).toBe((below + 1) * rowHeight - height);
    // Back up above the offset: the row's top becomes the list's top.
    const up = Math.ceil(((below + 1) * rowHeight - height) / rowHeight);
    await press(page, "ArrowUp", below - up + 1);
    expect(await active(list)).toBe(`mail-option-${up - 1}`);
    expect(await scrollTop(list)).toBe((up - 1) * rowHeight);
    await page.close();
  });

  test("keys that come faster than the list redraws each count", async () => {
    const page = await openPage(browser);
    const list = await listOf(page);
    await list.evaluate((element) => {
      for (const key of ["ArrowDown", "ArrowDown", "ArrowUp", "ArrowDown", "Enter"]) {
        element.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      }
    });
    expect(await active(list)).toBe("mail-option-2");
    expect(await page.locator(".readersubject").textContent()).toBe("A few ideas for next week");
    await page.close();
  });

  test("the last row stays the last; Enter on an empty list does nothing", async () => {
    const page = await openPage(browser);
    await page.getByRole("button", { name: "Other", exact: true }).click();
    const list = await listOf(page);
    await press(page, "ArrowDown", 9);
    expect(await active(list)).toBe("mail-option-5");
    await press(page, "Enter");
    expect(await page.locator(".readersubject").textContent()).toBe("October reading list");

    await page.locator(".sidebar .view", { hasText: "Sent" }).click();
    await list.focus();
    await press(page, "ArrowDown");
    await press(page, "Enter");
    expect(await list.getAttribute("aria-activedescendant")).toBeNull();
    expect(await page.locator(".emptyreader").count()).toBe(1);
    await page.close();
  });

  test("a new first item scrolls back to the top; the same first item keeps the place", async () => {
    const page = await openPage(browser);
    const list = await listOf(page);
    await press(page, "ArrowDown", 5);
    const kept = await scrollTop(list);
    expect(await active(list)).toBe("mail-option-5");

    // Fewer rows, then more again, all under the same first conversation.
    const search = page.getByRole("searchbox", { name: "Search cached mail" });
    await search.fill("a calmer space");
    expect(await page.locator(".tabcount").textContent()).toBe("6 conversations");
    await search.fill("");
    expect(await page.locator(".tabcount").textContent()).toBe("18 conversations");
    expect(await active(list)).toBe("mail-option-5");
    expect(await scrollTop(list)).toBe(kept);

    await list.evaluate((element) => (element.scrollTop = 900));
    await page.waitForFunction(() => document.querySelector("#mail-option-8") !== null);
    await page.getByRole("button", { name: "Other", exact: true }).click();
    expect(await scrollTop(list)).toBe(0);
    expect(await active(list)).toBe("mail-option-0");
    expect(await page.locator("#mail-option-0").getAttribute("aria-selected")).toBe("true");
    await page.close();
  });

  test("a click on a row makes it active and opens its newest message", async () => {
    const page = await openPage(browser);
    await page.locator("#mail-option-3 .message").click();
    expect(await page.getByRole("listbox").getAttribute("aria-activedescendant")).toBe("mail-option-3");
    expect(await page.locator(".readersubject").textContent()).toBe("A calmer space for your inbox");
    expect(await page.locator("#mail-option-3 .message").getAttribute("class")).toBe("message selected");
    expect(await page.locator("#mail-option-0 .message").getAttribute("class")).toBe("message unread");
    await page.close();
  });
});
