// The sync controller and its scheduler against a scripted core, on fake
// timers: which commands go out, in what order, and when.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Header, SyncProgress } from "../../src/records";
import type { Invoke } from "../../src/restore";
import { SyncController } from "../../src/sync/SyncController";
import { SyncScheduler, type NetworkWatch } from "../../src/sync/SyncScheduler";
import { syncBridge } from "../../src/sync/syncBridge";
import { nextTickDelay } from "../../src/sync/syncSchedule";
import { syncStatusText } from "../../src/sync/syncStatusText";
import { header } from "./header";

interface Call {
  at: number;
  command: string;
  args: Record<string, unknown>;
}

/**
 * A core whose inbox needs `batches` sync calls to store its history. A
 * sync fails while `failing` holds a text; with `hold` set, the next sync
 * waits until the test releases it.
 */
function scriptedCore(batches: number) {
  const calls: Call[] = [];
  const start = Date.now();
  const core = {
    calls,
    synced: 0,
    failing: null as string | null,
    hold: false,
    held: null as { answer(): void; fail(text: string): void } | null,
    progress(): SyncProgress {
      return {
        metadata: core.synced * 100,
        bodies: 5,
        server_count: batches * 100,
        history_complete: core.synced >= batches,
      };
    },
    names: () => calls.map((call) => call.command),
    /** Each sync call's time in ms since the core was made. */
    syncTimes: () => calls.filter((call) => call.command === "sync").map((call) => call.at),
  };
  const invoke: Invoke = <T>(command: string, args: Record<string, unknown> = {}) => {
    calls.push({ at: Date.now() - start, command, args });
    const answer = (value: unknown) => Promise.resolve(value as T);
    switch (command) {
      case "sync": {
        const batch = () => {
          core.synced += 1;
          return { progress: core.progress(), kind: "History", fetched: 100 };
        };
        if (core.hold) {
          core.hold = false;
          return new Promise<T>((resolve, reject) => {
            core.held = { answer: () => resolve(batch() as T), fail: (text) => reject(text) };
          });
        }
        if (core.failing !== null) return Promise.reject(core.failing);
        return answer(batch());
      }
      case "headers":
        return answer([header(core.synced)]);
      case "cache_recent":
        return answer(0);
      case "sync_progress":
        return answer(core.progress());
      case "pause_sync":
        return answer(null);
      default:
        return Promise.reject(`unexpected command ${command}`);
    }
  };
  return { core, invoke };
}

function network(online: boolean) {
  const listeners = new Set<() => void>();
  const watch: NetworkWatch & { online: boolean; comeBack(): void } = {
    online,
    isOnline: () => watch.online,
    onOnline(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    comeBack() {
      watch.online = true;
      for (const listener of listeners) listener();
    },
  };
  return watch;
}

function setup(batches: number, online = true) {
  const { core, invoke } = scriptedCore(batches);
  const pages: Header[][] = [];
  const controller = new SyncController(syncBridge(invoke, "acct"), (page) => pages.push(page));
  const net = network(online);
  const scheduler = new SyncScheduler(controller, net);
  return { core, controller, scheduler, net, pages };
}

describe("the sync schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("a history of several runs: first sync at 300 ms, batches 200 ms apart, runs 2 s apart, then 60 s", async () => {
    const { core, controller, scheduler, pages } = setup(12);
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(299);
    expect(core.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.calls[0]).toEqual({ at: 300, command: "sync", args: {} });

    await vi.advanceTimersByTimeAsync(10_000);
    const batch = ["sync", "headers"];
    const withStatus = ["sync", "headers", "cache_recent", "sync_progress"];
    // First run: ten batches, the status read after the first only.
    expect(core.names().slice(0, 22)).toEqual([...withStatus, ...Array(9).fill(batch).flat()]);
    // Second run: its first batch reads the status, and so does the one that completes the history.
    expect(core.names().slice(22)).toEqual([...withStatus, ...withStatus]);
    expect(core.calls.filter((call) => call.command === "headers").map((call) => call.args)).toEqual(
      Array(12).fill({ account: "acct", before: 4294967295 }),
    );
    expect(core.calls.find((call) => call.command === "sync_progress")?.args).toEqual({ account: "acct" });

    const times = core.syncTimes();
    expect(times.slice(0, 10)).toEqual(Array.from({ length: 10 }, (_, n) => 300 + n * 200));
    // The second run starts 2 s after the first ended with its tenth batch.
    expect(times[10]).toBe(times[9] + 2_000);
    expect(times[11]).toBe(times[10] + 200);
    expect(pages).toHaveLength(12);
    expect(controller.state).toMatchObject({ running: false, paused: false, error: undefined });
    expect(controller.state.progress?.history_complete).toBe(true);

    // Complete: the next run comes a minute after the last one ended.
    await vi.advanceTimersByTimeAsync(60_000 - 10_000 + times[11]);
    expect(core.syncTimes()).toEqual([...times, times[11] + 60_000]);
  });

  test("a first batch that completes the history makes exactly four calls, and the next tick is 60 s later", async () => {
    const { core, scheduler } = setup(1);
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300);
    expect(core.names()).toEqual(["sync", "headers", "cache_recent", "sync_progress"]);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(core.names()).toHaveLength(4);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.syncTimes()).toEqual([300, 60_300]);
  });

  test("failed runs back off 60, 120, 240, 480, 900 and 900 s; one good run brings back the quick pace", async () => {
    const { core, controller, scheduler } = setup(50);
    core.failing = "Could not connect to the mail server.";
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300);
    expect(controller.state.error).toBe("Could not connect to the mail server.");
    for (const wait of [60, 120, 240, 480, 900, 900]) {
      const before = core.syncTimes().length;
      await vi.advanceTimersByTimeAsync(wait * 1000 - 1);
      expect(core.syncTimes()).toHaveLength(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(core.syncTimes()).toHaveLength(before + 1);
    }
    // A failed run is one call, with no status read and no header page.
    expect(new Set(core.names())).toEqual(new Set(["sync"]));

    // Seven failed runs so far; the good one is ten batches, and the run
    // after it follows 2 s after its last batch.
    core.failing = null;
    await vi.advanceTimersByTimeAsync(900_000);
    const good = core.syncTimes()[7];
    await vi.advanceTimersByTimeAsync(1_800 + 2_000);
    expect(controller.state.error).toBeUndefined();
    expect(core.syncTimes().slice(7)).toEqual([...Array.from({ length: 10 }, (_, n) => good + n * 200), good + 3_800]);
  });

  test("offline: no sync at all until the network comes back, which ticks at once", async () => {
    const { core, scheduler, net } = setup(1, false);
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(core.calls).toEqual([]);
    net.comeBack();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.syncTimes()).toEqual([30_000]);
    // Still one schedule: the next run a minute after this one.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.syncTimes()).toEqual([30_000, 90_000]);
  });

  test("a pause while a sync is in flight skips the rest of the batch and keeps no error; resume runs at once", async () => {
    const { core, controller, scheduler } = setup(30);
    core.hold = true;
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300);
    expect(controller.state.running).toBe(true);
    controller.pause();
    expect(core.names()).toEqual(["sync", "pause_sync"]);
    core.held?.fail("Sync paused. The checkpoint was preserved.");
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.state).toMatchObject({ running: false, paused: true, error: undefined });

    // Paused ticks start nothing but keep coming.
    await vi.advanceTimersByTimeAsync(20_000);
    expect(core.names()).toEqual(["sync", "pause_sync"]);

    // The binding's "Resume sync".
    controller.resume();
    void controller.run();
    await vi.advanceTimersByTimeAsync(0);
    expect(core.names().slice(2, 6)).toEqual(["sync", "headers", "cache_recent", "sync_progress"]);
  });

  test.each([
    ["fails with the pause text: the run starts again at once", false, ["sync", "pause_sync", "sync", "headers"]],
    ["is answered after all: the run goes on with it", true, ["sync", "pause_sync", "headers", "cache_recent"]],
  ])("Pause then Resume while the sync in flight %s", async (_, answered, calls) => {
    const { core, controller, scheduler } = setup(30);
    core.hold = true;
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300);
    controller.pause();
    // The binding's "Resume sync": the run in progress takes it.
    controller.resume();
    void controller.run();
    if (answered) core.held?.answer();
    else core.held?.fail("Sync paused. The checkpoint was preserved.");
    await vi.advanceTimersByTimeAsync(0);
    expect(core.names().slice(0, 4)).toEqual(calls);
    expect(controller.state.error).toBeUndefined();
  });

  test("a pause between batches stops the run after the batch in hand; the status says so", async () => {
    const { core, controller, scheduler } = setup(30);
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300 + 200);
    controller.pause();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(core.names()).toEqual([
      ...["sync", "headers", "cache_recent", "sync_progress"],
      ...["sync", "headers", "pause_sync"],
    ]);
    expect(controller.state).toMatchObject({ running: false, paused: true, error: undefined });
    expect(syncStatusText(controller.state)).toBe(
      `Paused · 200 / ${new Intl.NumberFormat().format(3000)} headers · 5 bodies cached`,
    );
  });

  test("a tick that meets a Refresh run starts no second run and keeps exactly one schedule", async () => {
    const { core, controller, scheduler } = setup(1);
    core.hold = true;
    // "Refresh" before the first tick: its sync is still in flight at 300 ms.
    controller.resume();
    const refreshed = controller.run();
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300);
    expect(core.syncTimes()).toEqual([0]);
    await vi.advanceTimersByTimeAsync(1_000);
    core.held?.answer();
    await refreshed;
    // The tick at 300 ms re-armed by the rule (no progress yet: 2 s).
    await vi.advanceTimersByTimeAsync(1_000);
    expect(core.syncTimes()).toEqual([0, 2_300]);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.syncTimes()).toEqual([0, 2_300, 62_300, 122_300]);
  });

  test("deactivation sends pause_sync and stops the schedule", async () => {
    const { core, scheduler, net } = setup(30);
    scheduler.activate();
    await vi.advanceTimersByTimeAsync(300);
    scheduler.deactivate();
    await vi.advanceTimersByTimeAsync(600_000);
    net.comeBack();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(core.names()).toEqual(["sync", "headers", "cache_recent", "sync_progress", "pause_sync"]);
  });
});

describe("the sync controller", () => {
  test("listeners hear every new state in the order they subscribed, until they leave", () => {
    const { controller } = setup(1);
    const heard: string[] = [];
    const leaveFirst = controller.subscribe(() => heard.push("first"));
    controller.subscribe((state) => heard.push(`second ${state.paused}`));
    controller.pause();
    leaveFirst();
    controller.resume();
    expect(heard).toEqual(["first", "second true", "second false"]);
  });

  test("a failed header page ends the run with the core's text, and resume clears it", async () => {
    const invoke: Invoke = <T>(command: string) =>
      command === "sync"
        ? Promise.resolve({ progress: { metadata: 1, bodies: 0, server_count: 9, history_complete: false } } as T)
        : Promise.reject("Local storage is unavailable. Unlock your OS credential store and retry.");
    const controller = new SyncController(syncBridge(invoke, "acct"), () => undefined);
    await controller.run();
    expect(controller.state).toMatchObject({
      running: false,
      error: "Local storage is unavailable. Unlock your OS credential store and retry.",
    });
    expect(syncStatusText(controller.state)).toBe("1 / 9 headers · 0 bodies cached · Offline or sync error");
    controller.resume();
    expect(controller.state.error).toBeUndefined();
  });

  test("a run while paused or already running calls nothing", async () => {
    const { core, controller } = setup(5);
    core.hold = true;
    const first = controller.run();
    await controller.run();
    expect(core.names()).toEqual(["sync"]);
    controller.pause();
    core.held?.fail("Sync paused.");
    await first;
    await controller.run();
    expect(core.names()).toEqual(["sync", "pause_sync"]);
  });
});

describe("schedule arithmetic and the status text", () => {
  test.each([
    [{ failures: 0 }, 2_000],
    [{ failures: 0, progress: { metadata: 1, bodies: 0, server_count: 1, history_complete: true } }, 60_000],
    [{ failures: 1, error: "x" }, 60_000],
    [{ failures: 5, error: "x" }, 900_000],
    [{ failures: 40, error: "x" }, 900_000],
    // An error not counted by the scheduler (a Refresh run) still waits.
    [{ failures: 0, error: "x" }, 30_000],
  ])("%o waits %i ms", (input, wait) => {
    expect(nextTickDelay(input)).toBe(wait);
  });

  test.each([
    [{ paused: false }, null],
    [{ paused: false, error: "Connection failed." }, "Offline or sync error · Connection failed."],
    [{ paused: true, error: "Connection failed." }, "Paused · Offline or sync error · Connection failed."],
  ])("before any batch, %o reads %j", (input, text) => {
    expect(syncStatusText(input)).toBe(text);
  });

  test("numbers are grouped the user's way", () => {
    const grouped = new Intl.NumberFormat().format(1234567);
    expect(
      syncStatusText({
        paused: false,
        progress: { metadata: 1234567, bodies: 1234567, server_count: 1234567, history_complete: false },
      }),
    ).toBe(`${grouped} / ${grouped} headers · ${grouped} bodies cached`);
  });
});
