// The storage section inside the desktop application, on a scripted bridge:
// what it reads and when, the bounds of its fields, what it saves.

import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, test } from "vitest";
import type { CachePolicy, CacheUsage } from "../../src/records";
import { budgetMegabytes, quotaOfBudget, usageLine } from "../../src/settings/storageValues";
import { installScriptedHost, settle } from "./scriptedHost";

const host = installScriptedHost();
const { StoragePreferences } = await import("../../src/settings/StoragePreferences");

afterEach(() => {
  act(() => render(null, document.body));
  host.calls.length = 0;
});

const mib = 1048576;
const stored: CachePolicy = { mode: "FullOffline", days: 45, quota: 100 * mib + mib / 2 };
const usage: CacheUsage = { bytes: 12.34 * mib, protected_bytes: 0.25 * mib, quota: stored.quota, over_quota: false };

async function show(account: string, connected: boolean) {
  await act(async () => {
    render(<StoragePreferences account={account} connected={connected} />, document.body);
    await settle();
  });
}

async function answerReads(policy: CachePolicy | string, usageAnswer: CacheUsage | string) {
  await act(async () => {
    const settleWith = (command: string, value: unknown) =>
      typeof value === "string" ? host.last(command).reject(value) : host.last(command).resolve(value);
    settleWith("cache_policy", policy);
    settleWith("cache_usage", usageAnswer);
    await settle();
  });
}

const field = (name: string) =>
  [...document.querySelectorAll("label")]
    .find((label) => label.textContent?.startsWith(name))
    ?.querySelector("input, select") as HTMLInputElement | undefined;
const saveButton = () =>
  [...document.querySelectorAll("button")].find((button) => /Sav/.test(button.textContent ?? "")) as HTMLButtonElement;
const status = () => document.querySelector('[role="status"]')?.textContent;

async function type(input: HTMLInputElement | HTMLSelectElement, value: string) {
  await act(async () => {
    input.value = value;
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    await settle();
  });
}

describe("values", () => {
  test.each([
    [250 * mib, 250],
    [262144000 + mib / 4, 250.25],
    [mib, 1],
  ])("a quota of %i bytes shows as %f MB", (quota, shown) => {
    expect(budgetMegabytes(quota)).toBe(shown);
  });

  test.each([
    ["250", 262144000],
    ["1.5", 1572864],
    ["", 0],
  ])("a budget of %j MB stores %i bytes", (entered, quota) => {
    expect(quotaOfBudget(entered)).toBe(quota);
  });

  test("the usage line has one decimal and says when protected mail is over the budget", () => {
    expect(usageLine(usage)).toBe("12.3 MB cached · 0.3 MB protected");
    expect(usageLine({ ...usage, over_quota: true })).toBe(
      "12.3 MB cached · 0.3 MB protected · Protected mail exceeds your budget; automatic caching is paused.",
    );
  });
});

describe("the storage section", () => {
  test("not connected: reads nothing, cannot save, shows the initial policy within its bounds", async () => {
    await show("local-test", false);
    expect(host.calls).toEqual([]);
    expect(saveButton().disabled).toBe(true);
    expect(document.body.textContent).toContain("Connect a test account to save storage preferences.");
    expect(field("Storage mode")?.value).toBe("Smart");
    const days = field("Recent message window");
    const budget = field("Body cache budget");
    expect([days?.value, days?.min, days?.max]).toEqual(["60", "30", "90"]);
    expect([budget?.value, budget?.min, budget?.max]).toEqual(["250", "1", "102400"]);
    expect(document.querySelector(".usage")).toBeNull();
  });

  test("shown while connected it reads the policy and usage; a new account id reads again and a late answer is dropped", async () => {
    await show("work", true);
    expect(host.calls.map((call) => [call.command, call.args])).toEqual([
      ["cache_policy", { account: "work" }],
      ["cache_usage", { account: "work" }],
    ]);
    await show("work2", true);
    await answerReads(stored, usage);
    // The answers went to the calls for work2; the ones for "work" come late.
    await act(async () => {
      host.callsOf("cache_policy")[0].resolve({ mode: "HeadersOnly", days: 30, quota: mib });
      host.callsOf("cache_usage")[0].resolve({ ...usage, bytes: 0 });
      await settle();
    });
    expect(field("Storage mode")?.value).toBe("FullOffline");
    expect(field("Recent message window")).toBeUndefined();
    expect(field("Body cache budget")?.value).toBe("100.5");
    expect(document.querySelector(".usage")?.textContent).toBe("12.3 MB cached · 0.3 MB protected");
    expect(saveButton().disabled).toBe(false);
  });

  test("a failed read keeps the initial values, which a save then stores", async () => {
    await show("work", true);
    await answerReads("Local storage is unavailable. Unlock your OS credential store and retry.", usage);
    expect(status()).toBe("Storage settings are unavailable.");
    expect(field("Body cache budget")?.value).toBe("250");
    await act(async () => {
      saveButton().click();
      await settle();
    });
    expect(host.last("set_cache_policy").args).toEqual({
      account: "work",
      policy: { mode: "Smart", days: 60, quota: 262144000 },
    });
  });

  test("saving sends all three values, the hidden window included, and shows the new usage", async () => {
    await show("work", true);
    await answerReads({ mode: "Smart", days: 45, quota: 250 * mib }, usage);
    await type(field("Storage mode")!, "HeadersOnly");
    expect(field("Recent message window")).toBeUndefined();
    await type(field("Body cache budget")!, "100");
    await act(async () => {
      saveButton().click();
      await settle();
    });
    expect(saveButton().textContent).toBe("Saving…");
    expect(saveButton().disabled).toBe(true);
    expect(host.last("set_cache_policy").args).toEqual({
      account: "work",
      policy: { mode: "HeadersOnly", days: 45, quota: 100 * mib },
    });
    await act(async () => {
      host.last("set_cache_policy").resolve(null);
      await settle();
    });
    expect(host.callsOf("cache_usage")).toHaveLength(2);
    await act(async () => {
      host.last("cache_usage").resolve({ ...usage, bytes: 99 * mib, over_quota: true });
      await settle();
    });
    expect(status()).toBe("Storage preferences saved on this device.");
    expect(document.querySelector(".usage")?.textContent).toBe(
      "99.0 MB cached · 0.3 MB protected · Protected mail exceeds your budget; automatic caching is paused.",
    );
    expect(saveButton().textContent).toBe("Save storage preferences");
  });

  test("a value the core refuses is still sent, and the refusal keeps the edited values", async () => {
    await show("work", true);
    await answerReads({ mode: "Smart", days: 60, quota: 250 * mib }, usage);
    await type(field("Recent message window")!, "29");
    expect(field("Recent message window")?.validity.rangeUnderflow).toBe(true);
    await act(async () => {
      saveButton().click();
      await settle();
    });
    expect((host.last("set_cache_policy").args.policy as CachePolicy).days).toBe(29);
    await act(async () => {
      host.last("set_cache_policy").reject("Local storage is unavailable. Unlock your OS credential store and retry.");
      await settle();
    });
    expect(status()).toBe("Could not save these preferences. Check the window and storage budget.");
    expect(field("Recent message window")?.value).toBe("29");
    expect(saveButton().disabled).toBe(false);
  });
});
