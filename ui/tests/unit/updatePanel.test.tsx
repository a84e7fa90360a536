// The update panel inside the desktop shell, on fake timers and a scripted
// bridge: its own checks, the dialog opening by itself, the button during a
// download, and finishing with the draft saved first.

import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { checkIntervalMs, firstCheckDelayMs, scheduleUpdateChecks } from "../../src/updates/updateSchedule";
import { installScriptedHost, settle } from "./scriptedHost";

const host = installScriptedHost();
const { UpdatePanel } = await import("../../src/updates/UpdatePanel");

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  act(() => render(null, document.body));
  vi.useRealTimers();
  host.calls.length = 0;
});

describe("timed checks", () => {
  test("10 s after start, then every 12 hours from the start; an offline moment is skipped, not made up", () => {
    const checks: number[] = [];
    let online = true;
    const stop = scheduleUpdateChecks(
      () => checks.push(Date.now()),
      () => online,
    );
    const start = Date.now();
    vi.advanceTimersByTime(firstCheckDelayMs - 1);
    expect(checks).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(checks).toEqual([start + 10_000]);

    online = false;
    vi.advanceTimersByTime(checkIntervalMs - firstCheckDelayMs);
    online = true;
    vi.advanceTimersByTime(checkIntervalMs - 1);
    expect(checks).toEqual([start + 10_000]);
    vi.advanceTimersByTime(1);
    expect(checks).toEqual([start + 10_000, start + 2 * 12 * 3600_000]);

    stop();
    vi.advanceTimersByTime(10 * checkIntervalMs);
    expect(checks).toHaveLength(2);
  });
});

const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
const dialog = () => document.querySelector('[role="dialog"][aria-label="Application updates"]');
const buttonNamed = (name: string) =>
  [...document.querySelectorAll("button")].find((button) => button.textContent === name) ?? null;

async function click(name: string) {
  const button = buttonNamed(name);
  if (!button) throw new Error(`no button "${name}"`);
  await act(async () => {
    button.click();
    await settle();
  });
}

async function answer(command: string, value: unknown) {
  await act(async () => {
    host.last(command).resolve(value);
    await settle();
  });
}

async function wait(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });
}

const offer = (version: string) => ({ configured: true, available: { version, notes: `What is new in ${version}` } });

describe("the panel in the desktop application", () => {
  test("an offer opens the dialog once; Later puts off that version only; the download shows on the button", async () => {
    const drafts: string[] = [];
    await act(async () => {
      render(<UpdatePanel saveDraft={() => (drafts.push("saved"), Promise.resolve(null))} />, document.body);
    });
    expect(text(".updatebutton")).toBe("Updates");
    await wait(firstCheckDelayMs);
    expect(host.callsOf("check_update")).toHaveLength(1);
    await answer("check_update", offer("0.2.0"));
    expect(dialog()).not.toBeNull();
    expect(text(".modalheading h2")).toBe("A fresh version is ready");
    expect(text(".versions")).toBe("Installed v0.1.1 → v0.2.0");
    expect(text(".releasenotes")).toBe("What is new in 0.2.0");

    await click("Later");
    expect(dialog()).toBeNull();
    await wait(checkIntervalMs - firstCheckDelayMs);
    await answer("check_update", offer("0.2.0"));
    expect(dialog()).toBeNull();
    await wait(checkIntervalMs);
    await answer("check_update", offer("0.3.0"));
    expect(dialog()).not.toBeNull();

    await click("Approve & update in background");
    const download = host.last("download_update");
    expect(JSON.parse(JSON.stringify(download.args))).toEqual({ version: "0.3.0", onProgress: { channel: 1 } });
    await act(async () => {
      host.channels[0]({ downloaded: 5242880, total: 10485760 });
      await settle();
    });
    expect(text(".updatebutton")).toBe("Updating 50%");
    expect(text(".downloadprogress span")).toBe("50% · 5.0 MB");
    await click("Continue working");
    expect(dialog()).toBeNull();

    // A timed check while downloading asks nothing; the button opens the dialog on the download.
    await wait(checkIntervalMs);
    await click("Updating 50%");
    expect(host.callsOf("check_update")).toHaveLength(3);
    expect(text(".modalheading h2")).toBe("Application updates");

    await answer("download_update", null);
    expect(text(".updatebutton")).toBe("Update ready");
    expect(text(".modalheading h2")).toBe("Ready when you are");
    await click("Finish update & restart");
    expect(drafts).toEqual(["saved"]);
    expect(host.last("install_update").args).toEqual({ version: "0.3.0" });
    expect(buttonNamed("Later")).toBeNull();
    expect(document.querySelector<HTMLButtonElement>('[aria-label="Close update dialog"]')?.disabled).toBe(true);
  });

  test("the button asks the core again each time it opens the dialog, and a failed timed check opens nothing", async () => {
    await act(async () => {
      render(<UpdatePanel saveDraft={() => Promise.resolve(null)} />, document.body);
    });
    await wait(firstCheckDelayMs);
    await act(async () => {
      host.last("check_update").reject("Could not check for updates. Your installed app remains usable.");
      await settle();
    });
    expect(dialog()).toBeNull();
    await click("Updates");
    expect(host.callsOf("check_update")).toHaveLength(2);
    expect(text('[role="status"]')).toBe("Checking the update server…");
    await answer("check_update", { configured: false, available: null });
    expect(text(".updatebody")).toContain("The update server has not been configured for this development build.");
  });
});
