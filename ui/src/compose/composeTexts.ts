// What compose and the send flow say in the status line.

export const composeTexts = {
  draftNotSaved: "Draft could not be saved",
  queueRefused: "Connect an account and enter a valid recipient before queueing.",
  queued: "Saved in the encrypted outbox. Open Outbox to submit when ready.",
  invalidRecipient: "Enter a single valid recipient email address.",
  notConnected: "Connect a test account before sending. Your draft has not been sent.",
  sending: "Message queued · you have 10 seconds to undo submission.",
  accepted: "Message accepted by the SMTP provider.",
  stopped: "Submission stopped. Review the existing entry in Outbox. ",
  undone: "Send cancelled. Your message is restored as a draft.",
  undoFailed: "Could not undo: submission may have started, or another draft is being edited. Check Outbox.",
} as const;

/** Asked before unsent text in the draft is replaced by another message. */
export const replaceDraftQuestion = "Replace the unsent draft?";

/** The question asked before a message is sent. */
export function sendQuestion(to: string, from: string): string {
  return `Send this message to ${to} through ${from}?`;
}
