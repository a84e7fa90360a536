// The whole page at start inside the desktop shell: the saved account and
// draft come back in the order the core answers, a draft typed meanwhile
// wins, and compose saves the draft on its own.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { header, storedAccount } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { host, start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
});
afterEach(() => page.stop());

const rows = () => [...document.querySelectorAll(".virtualrow .subject")].map((row) => row.textContent);
const accountLabel = () => page.text(".sidebar .account .label");

describe("restoring the saved account", () => {
  test("connected as soon as the account answers; its headers then replace the demo list", async () => {
    expect(host.calls.map((call) => call.command)).toEqual(["load_draft", "current_account"]);
    await page.answer("load_draft", null);
    await page.answer("current_account", storedAccount);
    expect(host.last("headers").args).toEqual({ account: "acct", before: 4294967295 });
    // Before the headers answer: the account is shown and syncing is offered.
    expect(accountLabel()).toBe("Test accountme@example.com");
    expect(page.button("Pause sync")).not.toBeNull();
    expect(page.text(".statusbar .where")).toBe("Encrypted desktop store");

    await page.answer("headers", [header(2, { subject: "Newest" }), header(1, { subject: "Older" })]);
    expect(rows()).toEqual(["Newest", "Older"]);
    expect(page.text(".sidebar .view.current .count")).toBe("2");
    expect(page.text(".reader")).toBe("A clear view.Select a message to start reading.");
    expect(page.text(".statusbar .statustext")).toBe("Cached inbox restored · provider connection checked on refresh");
  });

  test("headers that fail leave no demo row in the connected list", async () => {
    await page.answer("load_draft", null);
    await page.answer("current_account", storedAccount);
    await page.refuse("headers", "Local storage is unavailable.");
    expect(page.failure()).toBe("Could not restore account");
    expect(accountLabel()).toBe("Test accountme@example.com");
    expect(rows()).toEqual([]);
    expect(page.text(".sidebar .view.current .count")).toBe("0");
    expect(page.text(".reader")).toBe("A clear view.Select a message to start reading.");
    // Nothing of the demo account is ever asked of the core.
    const demoCalls = host.calls.filter((call) => JSON.stringify(call.args).includes('"demo"'));
    expect(demoCalls).toEqual([]);
  });

  test("no saved account keeps the demo inbox", async () => {
    await page.answer("load_draft", null);
    await page.answer("current_account", null);
    expect(page.calls("headers")).toBe(0);
    expect(page.text(".tabcount")).toBe("18 conversations");
    expect(page.text(".statusbar .statustext")).toBe("Synthetic demo · no account connected");
    expect(page.text(".statusbar .where")).toBe("Encrypted desktop store");
  });
});

describe("the saved draft", () => {
  const composeValues = () => [
    document.querySelector<HTMLInputElement>(".composeform input[type=email]")?.value,
    document.querySelector<HTMLInputElement>(".composeform input[type=text]")?.value,
    document.querySelector<HTMLTextAreaElement>(".composebody")?.value,
  ];

  test("comes back into compose when nothing was typed", async () => {
    await page.answer("load_draft", ["ann@example.com", "Plans", "Saved body"]);
    await page.click("New message");
    expect(composeValues()).toEqual(["ann@example.com", "Plans", "Saved body"]);
  });

  test("loses to text typed before it arrived", async () => {
    await page.click("New message");
    await page.type(".composeform input[type=text]", "Typed first");
    await page.answer("load_draft", ["ann@example.com", "Plans", "Saved body"]);
    expect(composeValues()).toEqual(["", "Typed first", ""]);
  });

  test("a failed read says so", async () => {
    await page.refuse("load_draft", "Local storage is unavailable.");
    expect(page.failure()).toBe("Could not restore draft");
  });
});

describe("the draft autosave", () => {
  test("saves 500 ms after the last keystroke, the draft as typed; closing compose first saves nothing", async () => {
    await page.restore([header(1)]);
    await page.click("New message");
    await page.type(".composebody", "Hel");
    await page.wait(400);
    await page.type(".composebody", "Hello");
    await page.wait(499);
    expect(page.calls("save_draft")).toBe(0);
    await page.wait(1);
    expect(host.last("save_draft").args).toEqual({ outgoing: { to: "", subject: "", body: "Hello" } });
    await page.refuse("save_draft", "Local storage is unavailable.");
    expect(page.text(".modal .modalstatus")).toBe("Draft could not be saved");

    await page.type(".composebody", "Hello again");
    await page.click("Close dialog");
    await page.wait(1000);
    expect(page.calls("save_draft")).toBe(1);
  });
});
