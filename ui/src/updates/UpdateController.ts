// The page's side of self-update: asks the core whether a newer signed
// release exists, downloads it only after the user approved, and hands it
// to the installer once the draft is safe. The state is replaced as a whole
// on every change and told to every listener at once.
//
// The phase guards keep a second check, download or installation from
// starting while one is in flight. Failures show this flow's own fixed
// texts, never the core's.

import type { DownloadProgress, ReleaseInfo, UpdateCheck } from "../records";
import { StatePublisher } from "../statePublisher";

export type UpdatePhase =
  "idle" | "checking" | "available" | "unconfigured" | "downloading" | "ready" | "installing" | "error";

export interface UpdateState {
  phase: UpdatePhase;
  /** The offered release, absent when none. */
  release?: ReleaseInfo;
  /** Bytes received so far in this download. */
  downloaded: number;
  /** The announced size in bytes, absent when unknown. */
  total?: number;
  /** The text shown in the dialog. */
  error?: string;
}

/** The three update commands, as the controller uses them. */
export interface UpdateBridge {
  check(): Promise<UpdateCheck>;
  /** Downloads `version`, passing on every progress message in the order sent. */
  download(version: string, onProgress: (progress: DownloadProgress) => void): Promise<unknown>;
  /** On success the program ends, so this never answers. */
  install(version: string): Promise<unknown>;
}

export const checkFailureText = "Could not check for updates. You can keep using this version.";
export const downloadFailureText =
  "Download or signature verification failed. Nothing was installed. Retry when you are ready.";
export const finishFailureText =
  "Could not save your draft or finish the update. Your current app remains open; try again.";

const checkIgnoredIn: readonly UpdatePhase[] = ["checking", "downloading", "ready", "installing"];

export class UpdateController extends StatePublisher<UpdateState> {
  constructor(private readonly bridge: UpdateBridge) {
    super({ phase: "idle", downloaded: 0 });
  }

  async check(): Promise<void> {
    if (checkIgnoredIn.includes(this.state.phase)) return;
    this.set({ phase: "checking", downloaded: 0 });
    let answer: UpdateCheck;
    try {
      answer = await this.bridge.check();
    } catch {
      this.set({ phase: "error", downloaded: 0, error: checkFailureText });
      return;
    }
    const release = answer.available ?? undefined;
    const phase = !answer.configured ? "unconfigured" : release ? "available" : "idle";
    this.set({ phase, release, downloaded: 0 });
  }

  async approve(): Promise<void> {
    const { phase, release } = this.state;
    if ((phase !== "available" && phase !== "error") || !release) return;
    this.set({ phase: "downloading", release, downloaded: 0 });
    try {
      await this.bridge.download(release.version, ({ downloaded, total }) =>
        this.set({ phase: "downloading", release, downloaded, total: total ?? undefined }),
      );
    } catch {
      this.set({ phase: "error", release, downloaded: 0, error: downloadFailureText });
      return;
    }
    this.set({ ...this.state, phase: "ready" });
  }

  /** Saves the draft first; only then is the installer asked to run. */
  async finish(saveDraft: () => Promise<unknown>): Promise<void> {
    const { phase, release } = this.state;
    if (phase !== "ready" || !release) return;
    // A new attempt: the previous one's failure no longer applies.
    this.set({ ...this.state, phase: "installing", error: undefined });
    try {
      await saveDraft();
      await this.bridge.install(release.version);
    } catch {
      this.set({ ...this.state, phase: "ready", error: finishFailureText });
    }
  }
}
