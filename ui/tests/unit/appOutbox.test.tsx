// The whole page's Outbox while a send it started is on its way: the open
// dialog reads its entries again when that submission ends, so the entry the
// status bar points to shows how it ended.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { outboxStateLabels } from "../../src/outbox/outboxLabels";
import type { OutboxEntry } from "../../src/records";
import { header } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { host, start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
  await page.restore([header(1)]);
});
afterEach(() => page.stop());

const lunch = (state: OutboxEntry["state"]): OutboxEntry => ({
  id: 7,
  recipient: "bob@example.com",
  subject: "Lunch",
  state,
});
const shownState = () => page.text(".outboxdialog .outboxentry .state");

describe("the open Outbox when a send ends", () => {
  test.each<[string, (driver: PageDriver) => Promise<void>, OutboxEntry["state"]]>([
    ["refused", (driver) => driver.refuse("submit_queued", "The mail server rejected this submission."), "failed"],
    ["accepted", (driver) => driver.answer("submit_queued", null), "sent"],
  ])("%s, the entry is read again and shows it", async (_, end, state) => {
    await page.sendLunch(7);
    await page.click("Outbox");
    await page.answer("outbox", [lunch("queued")]);
    expect(shownState()).toBe(outboxStateLabels.queued);

    await end(page);
    expect(page.calls("outbox")).toBe(2);
    expect(host.last("outbox").args).toEqual({ before: Number.MAX_SAFE_INTEGER });
    expect(page.text(".outboxdialog .modalstatus")).toBe("Reading local outbox…");
    await page.answer("outbox", [lunch(state)]);
    expect(shownState()).toBe(outboxStateLabels[state]);
    expect(page.button("Review & submit")).toBeNull();
    expect(page.text(".outboxdialog .modalstatus")).toBe("");
  });
});
