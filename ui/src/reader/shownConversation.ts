// Which messages the reader lists as the open message's conversation.

import { groupConversations } from "../list/conversations";
import { headerKey } from "../list/headerKey";
import type { Conversation, Header } from "../records";

export interface ShownConversation {
  messages: Header[];
  /** The core said more messages of it are stored than it answered. */
  truncated: boolean;
}

/**
 * The core's stored conversation when it has answered; else the page's own
 * grouping of the loaded list around the open message; none without one.
 */
export function shownConversation(
  serverConversation: Conversation | null,
  selected: Header | null,
  headerList: readonly Header[],
): ShownConversation | null {
  if (serverConversation) return { messages: serverConversation.messages, truncated: serverConversation.truncated };
  if (!selected) return null;
  const key = headerKey(selected);
  const group = groupConversations(headerList).find((candidate) =>
    candidate.messages.some((member) => headerKey(member) === key),
  );
  return group ? { messages: group.messages, truncated: false } : null;
}
