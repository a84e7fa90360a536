// Runs the inbox sync of one account: a bounded series of batches, the
// newest header page after each, and the state the page draws from. The
// state is replaced as a whole on every change and told to every listener
// at once, so a drawing never sees half a change.

import type { Header, SyncProgress, SyncReport } from "../records";
import { StatePublisher } from "../statePublisher";
import { batchesPerRun } from "./syncSchedule";

export interface SyncState {
  running: boolean;
  paused: boolean;
  /** The last folder status received; absent until the first batch. */
  progress?: SyncProgress;
  /** The failure that ended the last run. */
  error?: string;
}

/** The commands a controller uses, fixed for its account. */
export interface SyncBridge {
  /** One batch (`sync`). */
  batch(): Promise<SyncReport>;
  /** The newest header page of the account. */
  headers(): Promise<Header[]>;
  /** Caches the bodies the cache policy wants (`cache_recent`). */
  cache(): Promise<unknown>;
  /** The stored folder status (`sync_progress`). */
  progress(): Promise<SyncProgress>;
  /** Raises the core's pause flag (`pause_sync`). */
  pause(): Promise<unknown>;
  /** The wait between two batches. */
  yield(): Promise<void>;
}

/** What a call of a run that a pause may have cut short fails with instead of its own text. */
const cutByPause = Symbol("cut by a pause");

export class SyncController extends StatePublisher<SyncState> {
  /** Pauses so far; a call during which it changed may have been answered with the core's pause text. */
  private pauses = 0;

  constructor(
    private readonly bridge: SyncBridge,
    private readonly onHeaders: (headers: Header[]) => void,
  ) {
    super({ running: false, paused: false });
  }

  pause(): void {
    this.pauses += 1;
    this.set({ ...this.state, paused: true });
    // A pause the core did not take still stops the page's own batches.
    this.bridge.pause().catch(() => undefined);
  }

  /** Calls no command: the next batch clears the core's pause flag itself. */
  resume(): void {
    this.set({ ...this.state, paused: false, error: undefined });
  }

  /**
   * One run. A run that a pause cut short starts again as soon as it has
   * ended when the user has resumed meanwhile, so "Resume sync" pressed
   * while the interrupted call was still out is not lost.
   */
  async run(maxBatches = batchesPerRun): Promise<void> {
    if (this.state.running || this.state.paused) return;
    this.set({ ...this.state, running: true, error: undefined });
    let cutShort = false;
    try {
      cutShort = await this.batches(maxBatches);
    } catch (failure) {
      // The core's answer to the pause, most likely: never kept as a failure.
      if (failure === cutByPause) cutShort = true;
      else if (!this.state.paused) this.set({ ...this.state, error: String(failure) });
    } finally {
      this.set({ ...this.state, running: false });
    }
    if (cutShort && !this.state.paused) await this.run(maxBatches);
  }

  /** The batches of one run; true when a pause ended it early. */
  private async batches(maxBatches: number): Promise<boolean> {
    const { bridge } = this;
    for (let index = 0; index < maxBatches; index++) {
      if (this.state.paused) return true;
      const report = await this.step(() => bridge.batch());
      this.set({ ...this.state, progress: report.progress });
      const complete = report.progress.history_complete;
      // A pause that came while the batch was fetched skips the rest of it.
      if (!this.state.paused) {
        this.onHeaders(await this.step(() => bridge.headers()));
        if (index === 0 || complete) {
          await this.step(() => bridge.cache());
          const progress = await this.step(() => bridge.progress());
          this.set({ ...this.state, progress });
        }
      }
      if (complete) return false;
      // Batches are spaced apart; after the last one there is nothing to wait for.
      if (index + 1 < maxBatches && !this.state.paused) await bridge.yield();
    }
    return false;
  }

  private async step<T>(call: () => Promise<T>): Promise<T> {
    const pauses = this.pauses;
    try {
      return await call();
    } catch (failure) {
      throw pauses === this.pauses ? failure : cutByPause;
    }
  }
}
