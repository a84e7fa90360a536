import type { OutboxState } from "../records";

/** What the outbox dialog says of an entry in each state. */
export const outboxStateLabels: Record<OutboxState, string> = {
  queued: "Queued · waiting for submission",
  submitting: "Submitting · waiting for the mail server",
  sent: "Accepted by the mail server",
  uncertain: "Delivery uncertain · check your provider’s Sent folder before sending again",
  failed: "Not submitted · the server rejected the message or local preparation failed",
};
