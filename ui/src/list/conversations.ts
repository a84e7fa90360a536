// Groups a newest-first header list into conversations on the page, from
// the ids in Message-ID and References alone (the core's stored thread
// links are not consulted). Runs on every drawing, so it stays linear:
// hash lookups and a union-find with path compression.

import type { Header } from "../records";
import { headerKey } from "./headerKey";
import { extractMessageIds } from "./messageIds";

export interface ConversationGroup {
  /** The first member in list order, which is the newest. */
  latest: Header;
  /** All members in list order. */
  messages: Header[];
  unread: boolean;
}

/** One member of the list after repeats are removed. */
function uniqueMessages(list: readonly Header[]): Header[] {
  const positionOf = new Map<string, number>();
  const unique: Header[] = [];
  for (const header of list) {
    const key = headerKey(header);
    const position = positionOf.get(key);
    if (position === undefined) {
      positionOf.set(key, unique.length);
      unique.push(header);
    } else {
      // First position, last record: a later page carries the newer state.
      unique[position] = header;
    }
  }
  return unique;
}

// Ids carry their account, so two accounts never share a conversation. An
// id holds no white space, so the first blank separates the two.
const pairKey = (account: string, id: string) => `${id} ${account}`;

export function groupConversations(list: readonly Header[]): ConversationGroup[] {
  const headers = uniqueMessages(list);
  const parent = headers.map((_, position) => position);
  const root = (position: number): number => {
    let top = position;
    while (parent[top] !== top) top = parent[top];
    while (parent[position] !== top) {
      const next = parent[position];
      parent[position] = top;
      position = next;
    }
    return top;
  };

  const ownIds = headers.map((header) => extractMessageIds(header.message_id));
  const claims = new Map<string, number>();
  headers.forEach((header, position) => {
    for (const id of ownIds[position]) {
      const pair = pairKey(header.account, id);
      claims.set(pair, (claims.get(pair) ?? 0) + 1);
    }
  });

  // An id claimed twice could join unrelated messages, so it links nothing.
  const owner = new Map<string, number>();
  headers.forEach((header, position) => {
    const mentioned = ownIds[position].concat(extractMessageIds(header.references));
    for (const id of mentioned) {
      const pair = pairKey(header.account, id);
      if ((claims.get(pair) ?? 0) > 1) continue;
      const first = owner.get(pair);
      if (first === undefined) {
        owner.set(pair, position);
      } else {
        parent[root(position)] = root(first);
      }
    }
  });

  const groupOf = new Map<number, ConversationGroup>();
  const groups: ConversationGroup[] = [];
  headers.forEach((header, position) => {
    const top = root(position);
    let group = groupOf.get(top);
    if (!group) {
      group = { latest: header, messages: [], unread: false };
      groupOf.set(top, group);
      groups.push(group);
    }
    group.messages.push(header);
    group.unread ||= header.unread;
  });
  return groups;
}
