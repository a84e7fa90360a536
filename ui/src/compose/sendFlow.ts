// The two ways out of compose and the way back: "Queue for later" stores the
// message in the outbox; "Review & send" queues it and asks the core to
// submit it after its 10-second hold, during which "Undo send" can take it
// back into compose. The core decides which of the undo and the submission
// wins; the page only tells the outcomes apart.

import { draftIsEmpty, emptyDraft, type Outgoing } from "../records";
import type { StatusKind } from "../state/pageState";
import { composeTexts, replaceDraftQuestion, sendQuestion } from "./composeTexts";
import type { DraftSaves } from "./draftSaves";
import { isValidRecipient } from "./recipient";

export interface SendTarget {
  isConnected(): boolean;
  /** The connected account's address, named in the question before sending. */
  accountEmail(): string;
  /** The browser's confirmation dialog. */
  confirm(question: string): boolean;
  /** The page's draft as it is now. */
  draft(): Outgoing;
  queueMessage(draft: Outgoing): Promise<number>;
  submitQueued(id: number): Promise<unknown>;
  undoQueued(id: number): Promise<Outgoing>;
  setDraft(draft: Outgoing): void;
  setComposeOpen(open: boolean): void;
  setSubmitting(submitting: boolean): void;
  /** The id "Undo send" would take back, or none. */
  setPendingUndo(id: number | null): void;
  /** Whether an undo is waiting for the core's answer ("Undo send" is disabled meanwhile). */
  setUndoing(undoing: boolean): void;
  /** A submission this flow asked for has ended, accepted, refused or taken back. */
  submissionEnded(): void;
  status(text: string, kind: StatusKind): void;
}

export class SendFlow {
  private pendingUndoId: number | null = null;
  /** An undo is on its way: a second one would only be refused and hide the first one's outcome. */
  private undoing = false;
  /** Sends taken back, whose failing submission is expected and not reported. */
  private readonly undoneIds = new Set<number>();

  constructor(
    private readonly target: SendTarget,
    private readonly saves: DraftSaves,
  ) {}

  async queueForLater(draft: Outgoing): Promise<void> {
    const target = this.target;
    if (!target.isConnected() || !isValidRecipient(draft.to)) {
      target.status(composeTexts.queueRefused, "failure");
      return;
    }
    target.setSubmitting(true);
    try {
      await this.queueDraft(draft);
      target.setDraft(emptyDraft);
      target.setComposeOpen(false);
      target.status(composeTexts.queued, "confirmation");
    } catch (failure) {
      target.status(String(failure), "failure");
    } finally {
      target.setSubmitting(false);
    }
  }

  /** Runs after the browser's own form checks have passed. */
  async reviewAndSend(draft: Outgoing): Promise<void> {
    const target = this.target;
    if (!isValidRecipient(draft.to)) {
      target.status(composeTexts.invalidRecipient, "failure");
      return;
    }
    if (!target.isConnected()) {
      target.status(composeTexts.notConnected, "failure");
      return;
    }
    if (!target.confirm(sendQuestion(draft.to, target.accountEmail()))) return;

    target.setSubmitting(true);
    let id: number | null = null;
    try {
      id = await this.queueDraft(draft);
      target.setComposeOpen(false);
      target.setDraft(emptyDraft);
      target.status(composeTexts.sending, "confirmation");
      this.setPendingUndo(id);
      await target.submitQueued(id);
      target.status(composeTexts.accepted, "confirmation");
    } catch (failure) {
      if (id === null) {
        // Nothing was queued: compose stays open with the draft.
        target.status(String(failure), "failure");
      } else if (!this.undoneIds.has(id)) {
        target.status(composeTexts.stopped + String(failure), "failure");
      }
    } finally {
      if (id !== null) {
        this.undoneIds.delete(id);
        target.submissionEnded();
      }
      this.setPendingUndo(null);
      target.setSubmitting(false);
    }
  }

  async undoSend(): Promise<void> {
    const id = this.pendingUndoId;
    if (id === null || this.undoing) return;
    const target = this.target;
    // The restored message takes the one draft, so unsent text there goes only
    // when the user says so. Asked before the core moves the message: declined,
    // nothing is taken back and the button stays. Asked after, a declined
    // message would be left only in the stored draft, for the kept text's next
    // autosave to overwrite.
    if (!draftIsEmpty(target.draft()) && !target.confirm(replaceDraftQuestion)) return;
    let restored: Outgoing;
    this.setUndoing(true);
    try {
      restored = await target.undoQueued(id);
    } catch {
      // The button stays until the submission call ends.
      target.status(composeTexts.undoFailed, "failure");
      return;
    } finally {
      this.setUndoing(false);
    }
    target.setDraft(restored);
    target.setComposeOpen(true);
    this.undoneIds.add(id);
    this.setPendingUndo(null);
    target.status(composeTexts.undone, "confirmation");
  }

  private queueDraft(draft: Outgoing): Promise<number> {
    return this.saves.queue(draft, (queued) => this.target.queueMessage(queued));
  }

  private setUndoing(undoing: boolean): void {
    this.undoing = undoing;
    this.target.setUndoing(undoing);
  }

  private setPendingUndo(id: number | null): void {
    this.pendingUndoId = id;
    this.target.setPendingUndo(id);
  }
}
