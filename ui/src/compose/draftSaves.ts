// Saving the draft while the user types, and queueing it without racing a
// save: saves run one after another in the order asked, each 500 ms after
// the last change, and none starts while a queueing runs.

import type { Outgoing } from "../records";
import type { StatusKind } from "../state/pageState";
import { composeTexts } from "./composeTexts";

export const autosaveWaitMs = 500;

export interface DraftSaveTarget {
  save(draft: Outgoing): Promise<unknown>;
  status(text: string, kind: StatusKind): void;
}

export class DraftSaves {
  /** Settles when every save asked so far has settled; never rejects. */
  private draftSaveChain: Promise<void> = Promise.resolve();
  private queueInFlight = false;
  private pending: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly target: DraftSaveTarget) {}

  /** A change worth saving: the wait starts over, for the draft as it is now. */
  restart(draft: Outgoing): void {
    this.cancel();
    this.pending = setTimeout(() => {
      this.pending = undefined;
      // The message is being queued: whatever this save would store is on its way out.
      if (!this.queueInFlight) this.append(draft);
    }, autosaveWaitMs);
  }

  /** Drops a wait that has not run out; saves already asked still run. */
  cancel(): void {
    if (this.pending !== undefined) clearTimeout(this.pending);
    this.pending = undefined;
  }

  /** Waits for the saves asked so far, then queues `draft`; answers the outbox id. */
  async queue(draft: Outgoing, queueMessage: (draft: Outgoing) => Promise<number>): Promise<number> {
    this.queueInFlight = true;
    try {
      await this.draftSaveChain;
      return await queueMessage(draft);
    } finally {
      this.queueInFlight = false;
    }
  }

  /**
   * Saves `draft` now, after the saves asked so far, in place of a wait
   * still running; settles with this save's outcome.
   */
  saveNow(draft: Outgoing): Promise<void> {
    this.cancel();
    const saved = this.draftSaveChain.then(() => this.target.save(draft));
    this.draftSaveChain = saved.then(
      () => undefined,
      () => undefined,
    );
    return saved.then(() => undefined);
  }

  private append(draft: Outgoing): void {
    this.draftSaveChain = this.draftSaveChain
      .then(() => this.target.save(draft))
      .then(
        () => undefined,
        () => this.target.status(composeTexts.draftNotSaved, "failure"),
      );
  }
}
