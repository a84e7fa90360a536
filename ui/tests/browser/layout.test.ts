// The window's regions at the narrow-window breakpoints, and motion.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openPage, startBrowser, type Browser } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(async () => {
  await browser?.close();
});

/** Each region's width, or null when it is not shown. */
function regions(page: Page) {
  return page.evaluate(() => {
    const width = (selector: string) => {
      const element = document.querySelector(selector);
      if (!element || getComputedStyle(element).display === "none") return null;
      return element.getBoundingClientRect().width;
    };
    const shown = (selector: string) => width(selector) !== null && width(selector) !== 0;
    return {
      sidebar: width(".sidebar"),
      list: width(".listpane"),
      reader: width(".reader") !== null,
      rail: width(".rightpane"),
      topbar: document.querySelector(".topbar")?.getBoundingClientRect().height,
      viewLabels: shown(".sidebar .view .label"),
      account: shown(".sidebar .account"),
      senderTime: shown(".virtualrow .time"),
      statusStore: shown(".statusbar .where"),
      rowHeight: document.querySelector(".virtualrow")?.getBoundingClientRect().height,
    };
  });
}

describe("breakpoints", () => {
  test.each([
    [1400, { sidebar: 226, list: 325, reader: true, rail: 216, labels: true }],
    [1200, { sidebar: 205, list: 290, reader: true, rail: 180, labels: true }],
    [1000, { sidebar: 195, list: 290, reader: true, rail: null, labels: true }],
    [700, { sidebar: 76, list: 250, reader: true, rail: null, labels: false }],
    [500, { sidebar: 76, list: 500 - 76, reader: false, rail: null, labels: false }],
  ])("%i px wide", async (width, expected) => {
    const page = await openPage(browser, { width, height: 850 });
    const seen = await regions(page);
    expect(seen).toEqual({
      sidebar: expected.sidebar,
      list: expected.list,
      reader: expected.reader,
      rail: expected.rail,
      topbar: 59,
      viewLabels: expected.labels,
      account: expected.labels,
      senderTime: expected.labels,
      statusStore: expected.labels,
      rowHeight: 112,
    });
    // Nothing spills past the window.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBe(width);
    await page.close();
  });

  test("a low window keeps its minimum height", async () => {
    const page = await openPage(browser, { width: 1400, height: 500 });
    expect(await page.locator(".app").evaluate((element) => element.getBoundingClientRect().height)).toBe(680);
    await page.close();
  });
});

describe("motion", () => {
  const spinnerAnimation = (page: Page) =>
    page.evaluate(() => {
      const probe = document.createElement("span");
      probe.className = "spinning";
      document.body.append(probe);
      return getComputedStyle(probe).animationName;
    });

  test("the refresh icon turns, unless the user asked for reduced motion", async () => {
    const moving = await openPage(browser, undefined, { reducedMotion: "no-preference" });
    expect(await spinnerAnimation(moving)).toBe("spin");
    await moving.close();
    const still = await openPage(browser, undefined, { reducedMotion: "reduce" });
    expect(await spinnerAnimation(still)).toBe("none");
    await still.close();
  });
});
