// Groups a newest-first header list into conversations on the page, from
// the ids in Message-ID and References alone (the core's stored thread
// links are not consulted). Runs on every drawing over the whole loaded
// list, so it stays linear: hash lookups and a union-find with path
// compression.

import type { Header } from "../records";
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
  // Keyed part by part, as headerKey is: numbers make cheap keys, and a
  // list seldom spans more than one account, folder or validity.
  const positions = new Map<string, Map<string, Map<number, Map<number, number>>>>();
  const unique: Header[] = [];
  for (const header of list) {
    const byFolder = entryOf(positions, header.account, () => new Map());
    const byValidity = entryOf(byFolder, header.folder, () => new Map());
    const byUid = entryOf(byValidity, header.uid_validity, () => new Map());
    const position = byUid.get(header.uid);
    if (position === undefined) {
      byUid.set(header.uid, unique.length);
      unique.push(header);
    } else {
      // First position, last record: a later page carries the newer state.
      unique[position] = header;
    }
  }
  return unique;
}

function entryOf<K, V>(table: Map<K, V>, key: K, make: () => V): V {
  let entry = table.get(key);
  if (entry === undefined) {
    entry = make();
    table.set(key, entry);
  }
  return entry;
}

// What the id table says of an id before it has an owner.
const claimedTwice = -2;
const claimedOnce = -1;

export function groupConversations(list: readonly Header[]): ConversationGroup[] {
  const headers = uniqueMessages(list);
  const count = headers.length;
  const parent = new Int32Array(count);
  for (let position = 0; position < count; position++) parent[position] = position;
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

  // Per account and id: claimed once or twice by a Message-ID, then the
  // position of its owner, the first header that mentions it at all. An id
  // claimed twice could join unrelated messages, so it links nothing.
  // One table per account, so ids of two accounts never meet.
  const ids = new Map<string, Map<string, number>>();
  const tableOf = (account: string) => entryOf(ids, account, () => new Map<string, number>());
  const ownIds: string[][] = new Array(count);
  for (let position = 0; position < count; position++) {
    const table = tableOf(headers[position].account);
    const own = extractMessageIds(headers[position].message_id);
    ownIds[position] = own;
    for (const id of own) table.set(id, table.has(id) ? claimedTwice : claimedOnce);
  }
  const link = (table: Map<string, number>, id: string, position: number) => {
    const state = table.get(id);
    if (state === claimedTwice) return;
    if (state === undefined || state === claimedOnce) table.set(id, position);
    else parent[root(position)] = root(state);
  };
  for (let position = 0; position < count; position++) {
    const table = tableOf(headers[position].account);
    for (const id of ownIds[position]) link(table, id, position);
    for (const id of extractMessageIds(headers[position].references)) link(table, id, position);
  }

  const groupOf = new Map<number, ConversationGroup>();
  const groups: ConversationGroup[] = [];
  for (let position = 0; position < count; position++) {
    const header = headers[position];
    const top = root(position);
    let group = groupOf.get(top);
    if (!group) {
      group = { latest: header, messages: [], unread: false };
      groupOf.set(top, group);
      groups.push(group);
    }
    group.messages.push(header);
    group.unread ||= header.unread;
  }
  return groups;
}
