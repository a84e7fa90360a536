// The page's one status message, and how long it stays the newest thing to
// say. Once sync has progress the status bar leads with the sync line, so a
// message is shown ahead of it only while it is fresh: a failure until the
// user acts (it must never pass unseen), a confirmation until the user acts
// or a short while has passed; either until the next message.

import type { StatusKind } from "./pageState";
import type { PageStore } from "./PageStore";

/** How long a confirmation stays ahead of the sync line: the length of the undo window it may announce. */
export const confirmationShownMs = 10_000;

/**
 * A click or key this soon after a message arrived was aimed before it
 * could be read (the user was typing or clicking already): it does not
 * count as having seen it.
 */
export const messageReadMs = 2_000;

export class StatusNotices {
  private expiry: ReturnType<typeof setTimeout> | undefined;
  private reading: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly store: PageStore) {}

  report(statusMessage: string, statusKind: StatusKind): void {
    this.stop();
    this.store.update({ statusMessage, statusKind, statusFresh: true });
    this.reading = setTimeout(() => (this.reading = undefined), messageReadMs);
    if (statusKind === "confirmation") {
      this.expiry = setTimeout(() => {
        this.expiry = undefined;
        this.store.update({ statusFresh: false });
      }, confirmationShownMs);
    }
  }

  /** A click or a key: whatever the status said has been seen, unless it has only just come. */
  userActed(): void {
    if (this.reading !== undefined || !this.store.state.statusFresh) return;
    this.stop();
    this.store.update({ statusFresh: false });
  }

  stop(): void {
    clearTimeout(this.expiry);
    clearTimeout(this.reading);
    this.expiry = undefined;
    this.reading = undefined;
  }
}
