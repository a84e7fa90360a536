// Starts the sync runs of one controller while an account is connected:
// quickly while the history is being fetched, slowly once it is complete,
// backing off after failures, and at once when the network comes back.
//
// While active exactly one of these holds: a tick is pending, or a run the
// scheduler started is in progress (its end arms the next tick).

import type { SyncController } from "./SyncController";
import { firstTickMs, nextTickDelay } from "./syncSchedule";

/** Where the scheduler learns about the network. */
export interface NetworkWatch {
  isOnline(): boolean;
  /** Calls `listener` whenever the network comes back; the function returned stops that. */
  onOnline(listener: () => void): () => void;
}

export const browserNetwork: NetworkWatch = {
  isOnline: () => navigator.onLine,
  onOnline(listener) {
    window.addEventListener("online", listener);
    return () => window.removeEventListener("online", listener);
  },
};

export class SyncScheduler {
  private cancelled = true;
  private pending: ReturnType<typeof setTimeout> | undefined;
  /** Failed runs of this scheduler in a row. */
  private failures = 0;
  /** True while a run this scheduler started is in progress. */
  private ownRun = false;
  private stopWatching: (() => void) | undefined;

  constructor(
    private readonly controller: SyncController,
    private readonly network: NetworkWatch = browserNetwork,
  ) {}

  activate(): void {
    this.controller.resume();
    this.cancelled = false;
    this.failures = 0;
    this.arm(firstTickMs);
    this.stopWatching = this.network.onOnline(() => {
      this.cancelPending();
      void this.tick();
    });
  }

  deactivate(): void {
    this.cancelled = true;
    this.cancelPending();
    this.controller.pause();
    this.stopWatching?.();
    this.stopWatching = undefined;
  }

  private arm(delay: number): void {
    this.cancelPending();
    this.pending = setTimeout(() => {
      this.pending = undefined;
      void this.tick();
    }, delay);
  }

  private cancelPending(): void {
    if (this.pending !== undefined) clearTimeout(this.pending);
    this.pending = undefined;
  }

  private armByState(): void {
    const { error, progress } = this.controller.state;
    this.arm(nextTickDelay({ error, progress, failures: this.failures }));
  }

  private async tick(): Promise<void> {
    if (this.cancelled || this.ownRun) return;
    const controller = this.controller;
    // A run started by Refresh or Resume: start no second one, but keep the
    // schedule going, or nothing would follow that run.
    if (controller.state.running) {
      this.armByState();
      return;
    }
    if (this.network.isOnline() && !controller.state.paused) {
      this.ownRun = true;
      try {
        await controller.run();
      } finally {
        this.ownRun = false;
      }
      this.failures = controller.state.error !== undefined ? this.failures + 1 : 0;
      if (this.cancelled) return;
    }
    this.armByState();
  }
}
