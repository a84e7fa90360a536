import { describe, expect, test } from "vitest";
import type { DownloadProgress, ReleaseInfo, UpdateCheck } from "../../src/records";
import {
  checkFailureText,
  downloadFailureText,
  finishFailureText,
  UpdateController,
  type UpdatePhase,
  type UpdateState,
} from "../../src/updates/UpdateController";

const release: ReleaseInfo = { version: "0.2.0", notes: "Faster sync.\nFewer clicks." };

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(text: string): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (text: string) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

/** A bridge whose every call waits until the test answers it; calls are logged in order. */
function scripted() {
  const log: string[] = [];
  const checks: Deferred<UpdateCheck>[] = [];
  const downloads: { progress(message: DownloadProgress): void; answer: Deferred<unknown> }[] = [];
  const installs: Deferred<unknown>[] = [];
  const controller = new UpdateController({
    check() {
      log.push("check_update");
      checks.push(deferred());
      return checks[checks.length - 1].promise;
    },
    download(version, onProgress) {
      log.push(`download_update ${version}`);
      downloads.push({ progress: onProgress, answer: deferred() });
      return downloads[downloads.length - 1].answer.promise;
    },
    install(version) {
      log.push(`install_update ${version}`);
      installs.push(deferred());
      return installs[installs.length - 1].promise;
    },
  });
  const seen: UpdateState[] = [];
  controller.subscribe((state) => seen.push(state));
  return { controller, log, checks, downloads, installs, seen };
}

const phases = (states: UpdateState[]) => states.map((state) => state.phase);

describe("check", () => {
  test.each<[string, (answer: Deferred<UpdateCheck>) => void, UpdateState]>([
    [
      "not configured",
      (a) => a.resolve({ configured: false, available: null }),
      { phase: "unconfigured", downloaded: 0 },
    ],
    [
      "a release",
      (a) => a.resolve({ configured: true, available: release }),
      { phase: "available", release, downloaded: 0 },
    ],
    ["no release", (a) => a.resolve({ configured: true, available: null }), { phase: "idle", downloaded: 0 }],
    [
      "a failure",
      (a) => a.reject("Could not check for updates. Your installed app remains usable."),
      { phase: "error", downloaded: 0, error: checkFailureText },
    ],
  ])("answered with %s", async (_, answer, expected) => {
    const { controller, checks, seen } = scripted();
    const checking = controller.check();
    expect(controller.state).toEqual({ phase: "checking", downloaded: 0 });
    answer(checks[0]);
    await checking;
    expect(phases(seen)).toEqual(["checking", expected.phase]);
    expect(controller.state).toEqual({ ...expected, release: expected.release });
  });

  test.each<UpdateState>([
    { phase: "available", release, downloaded: 0 },
    { phase: "unconfigured", downloaded: 0 },
    { phase: "error", release, downloaded: 0, error: downloadFailureText },
  ])("from $phase drops the earlier release and error", async (start) => {
    const { controller, checks } = scripted();
    controller.set(start);
    const checking = controller.check();
    expect(controller.state).toEqual({ phase: "checking", downloaded: 0 });
    checks[0].resolve({ configured: true, available: null });
    await checking;
    expect(controller.state).toEqual({ phase: "idle", downloaded: 0, release: undefined });
  });

  test.each<UpdatePhase>(["checking", "downloading", "ready", "installing"])("is ignored while %s", async (phase) => {
    const { controller, log } = scripted();
    const busy: UpdateState = { phase, release, downloaded: 7, total: 10 };
    controller.set(busy);
    await controller.check();
    expect(log).toEqual([]);
    expect(controller.state).toBe(busy);
  });
});

describe("approve", () => {
  test("downloads the offered version, applies each progress message in order, and ends ready", async () => {
    const { controller, downloads, log, seen } = scripted();
    controller.set({ phase: "available", release, downloaded: 0 });
    const approving = controller.approve();
    expect(log).toEqual(["download_update 0.2.0"]);
    expect(controller.state).toEqual({ phase: "downloading", release, downloaded: 0 });
    downloads[0].progress({ downloaded: 4096, total: 10485760 });
    downloads[0].progress({ downloaded: 5242880, total: 10485760 });
    expect(controller.state).toEqual({ phase: "downloading", release, downloaded: 5242880, total: 10485760 });
    downloads[0].answer.resolve(null);
    await approving;
    expect(controller.state).toEqual({ phase: "ready", release, downloaded: 5242880, total: 10485760 });
    expect(seen.map((state) => state.downloaded)).toEqual([0, 0, 4096, 5242880, 5242880]);
  });

  test("a progress message without a total leaves the size unknown", async () => {
    const { controller, downloads } = scripted();
    controller.set({ phase: "available", release, downloaded: 0 });
    void controller.approve();
    downloads[0].progress({ downloaded: 300, total: null });
    expect(controller.state).toEqual({ phase: "downloading", release, downloaded: 300, total: undefined });
    downloads[0].progress({ downloaded: 600 } as DownloadProgress);
    expect(controller.state.total).toBeUndefined();
  });

  test("a failed download keeps the release, so approving again retries it", async () => {
    const { controller, downloads, log } = scripted();
    controller.set({ phase: "available", release, downloaded: 0 });
    const first = controller.approve();
    downloads[0].progress({ downloaded: 100, total: 200 });
    downloads[0].answer.reject("Update download or signature verification failed. Nothing was installed.");
    await first;
    expect(controller.state).toEqual({ phase: "error", release, downloaded: 0, error: downloadFailureText });

    const second = controller.approve();
    expect(controller.state).toEqual({ phase: "downloading", release, downloaded: 0 });
    downloads[1].answer.resolve(null);
    await second;
    expect(controller.state.phase).toBe("ready");
    expect(log).toEqual(["download_update 0.2.0", "download_update 0.2.0"]);
  });

  test.each<UpdateState>([
    { phase: "idle", downloaded: 0 },
    { phase: "unconfigured", downloaded: 0 },
    { phase: "error", downloaded: 0, error: checkFailureText },
    { phase: "checking", downloaded: 0 },
    { phase: "downloading", release, downloaded: 1 },
    { phase: "ready", release, downloaded: 1 },
    { phase: "installing", release, downloaded: 1 },
  ])("does nothing in $phase (release: $release.version)", async (start) => {
    const { controller, log } = scripted();
    controller.set(start);
    await controller.approve();
    expect(log).toEqual([]);
    expect(controller.state).toBe(start);
  });
});

describe("finish", () => {
  const ready: UpdateState = { phase: "ready", release, downloaded: 10, total: 10 };

  test("saves the draft first, then asks for the installation of the downloaded version", async () => {
    const { controller, log, installs } = scripted();
    controller.set(ready);
    const saved = deferred<unknown>();
    void controller.finish(() => {
      log.push("save_draft");
      return saved.promise;
    });
    expect(controller.state).toEqual({ ...ready, phase: "installing" });
    expect(log).toEqual(["save_draft"]);
    saved.resolve(null);
    await saved.promise;
    await Promise.resolve();
    expect(log).toEqual(["save_draft", "install_update 0.2.0"]);
    expect(installs).toHaveLength(1);
    // No answer comes: the program ends.
    expect(controller.state.phase).toBe("installing");
  });

  test.each([
    ["the draft cannot be saved", false],
    ["the installation fails", true],
  ])("when %s it goes back to ready with its own text", async (_, draftSaved) => {
    const { controller, log, installs } = scripted();
    controller.set(ready);
    const finishing = controller.finish(() =>
      draftSaved ? Promise.resolve(null) : Promise.reject("Local storage is unavailable."),
    );
    await Promise.resolve();
    await Promise.resolve();
    if (draftSaved) installs[0].reject("Installation failed. The app has not requested a restart.");
    await finishing;
    expect(controller.state).toEqual({ ...ready, error: finishFailureText });
    expect(log).toEqual(draftSaved ? ["install_update 0.2.0"] : []);
  });

  test.each<UpdateState>([
    { phase: "available", release, downloaded: 0 },
    { phase: "downloading", release, downloaded: 5 },
    { phase: "installing", release, downloaded: 10 },
    { phase: "ready", downloaded: 10 },
  ])("does nothing in $phase (release: $release.version)", async (start) => {
    const { controller, log } = scripted();
    controller.set(start);
    let saves = 0;
    await controller.finish(async () => (saves += 1));
    expect(saves).toBe(0);
    expect(log).toEqual([]);
    expect(controller.state).toBe(start);
  });
});

test("a listener that unsubscribed is told nothing more", () => {
  const { controller } = scripted();
  const told: UpdatePhase[] = [];
  const stop = controller.subscribe((state) => told.push(state.phase));
  controller.set({ phase: "idle", downloaded: 0 });
  stop();
  controller.set({ phase: "unconfigured", downloaded: 0 });
  expect(told).toEqual(["idle"]);
});
