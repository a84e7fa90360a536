// Drafts that start from the open message. An outgoing message has only a
// recipient, a subject and a body, so a reply carries no quotation and no
// reference to the message it answers.

import type { Header, Outgoing } from "../records";

export const forwardedLine = "---------- Forwarded message ----------";

/** The address of a sender: the text between the first "<" and the last ">", or all of `from`. */
export function senderAddress(from: string): string {
  const open = from.indexOf("<");
  const close = from.lastIndexOf(">");
  return open !== -1 && close > open ? from.slice(open + 1, close) : from;
}

/** "Re: " is added even when the subject has it already. */
export function replyDraft(header: Header): Outgoing {
  return { to: senderAddress(header.from), subject: `Re: ${header.subject}`, body: "" };
}

export function forwardDraft(header: Header, bodyText: string): Outgoing {
  return { to: "", subject: `Fwd: ${header.subject}`, body: `\n\n${forwardedLine}\n${bodyText}` };
}
