// Which conversations the list shows for the current view, tab and search.

import type { Header } from "../records";
import { groupConversations, type ConversationGroup } from "./conversations";
import { filterHeaders, isFocused } from "./filter";

export type Folder = "Inbox" | "Sent" | "Archive" | "Trash";
export type Tab = "Focused" | "Other";

export interface ListInput {
  headerList: readonly Header[];
  searchText: string;
  /** The core's answer to the current search, none before the first one. */
  searchResults: readonly Header[] | null;
  isConnected: boolean;
  activeFolder: Folder;
  activeTab: Tab;
}

/** The listed conversations in group order; each row shows its `latest`. */
export function listedConversations(input: ListInput): ConversationGroup[] {
  // Only the inbox is synced; the other views stay empty.
  if (input.activeFolder !== "Inbox") return [];
  // Connected, the core searches everything it stored; the demo inbox is
  // searched in the page.
  const searching = input.isConnected && input.searchText.trim() !== "";
  const source = searching ? (input.searchResults ?? []) : filterHeaders(input.headerList, input.searchText);
  const focused = input.activeTab === "Focused";
  return groupConversations(source).filter((group) => isFocused(group.latest) === focused);
}
