// The page's one status message, and how long each kind stays in view. A
// failure stays until the user closes it or a newer failure takes its place:
// nothing else (a click meant for a dialog, a modifier key, a confirmation
// arriving after it) may take it away unread. A confirmation is shown ahead
// of the sync line for the length of the undo window it may announce, beside
// a failure still shown, never in its place.

import type { StatusKind } from "./pageState";
import type { PageStore } from "./PageStore";

/** How long a confirmation stays ahead of the sync line: the length of the undo window it may announce. */
export const confirmationShownMs = 10_000;

export class StatusNotices {
  private expiry: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly store: PageStore) {}

  report(statusMessage: string, statusKind: StatusKind): void {
    this.stop();
    if (statusKind === "failure") {
      // A newer failure replaces the shown one; the confirmation before it is old news.
      this.store.update({ statusMessage, statusKind, statusFresh: false, statusFailure: statusMessage });
      return;
    }
    this.store.update({ statusMessage, statusKind, statusFresh: true });
    this.expiry = setTimeout(() => {
      this.expiry = undefined;
      this.store.update({ statusFresh: false });
    }, confirmationShownMs);
  }

  /** The user closed the shown failure. */
  dismissFailure(): void {
    this.store.update({ statusFailure: null });
  }

  stop(): void {
    clearTimeout(this.expiry);
    this.expiry = undefined;
  }
}
