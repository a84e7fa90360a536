// The list pane: search field, Focused/Other tabs, the conversation list and
// the way to older cached headers.

import { Search } from "lucide-preact";
import type { Header } from "../records";
import { searchFits, searchMaxCharacters } from "../search/searchBounds";
import type { ConversationGroup } from "./conversations";
import { EmptyView } from "./EmptyView";
import { headerKey } from "./headerKey";
import type { Tab } from "./listedConversations";
import { MessageRow } from "./MessageRow";
import { VirtualMessageList } from "./VirtualMessageList";

interface ListPaneProps {
  groups: readonly ConversationGroup[];
  selectedHeader: Header | null;
  isConnected: boolean;
  /**
   * Whether the synced inbox's newest page is loaded, the whole history
   * stored; none in demo mode. Shown as the pane's data-history, so tools
   * that drive the window can wait for it.
   */
  inboxSynced?: boolean;
  searchText: string;
  activeTab: Tab;
  showLoadOlder: boolean;
  onSearchText(text: string): void;
  onTab(tab: Tab): void;
  onOpen(header: Header): void;
  onLoadOlder(): void;
}

const tabs: Tab[] = ["Focused", "Other"];

export function ListPane(props: ListPaneProps) {
  const { groups } = props;
  const openKey = props.selectedHeader ? headerKey(props.selectedHeader) : null;
  // Connected, a query goes to the core, which takes none past its bounds.
  const searchNotRun = props.isConnected && props.searchText.trim() !== "" && !searchFits(props.searchText);
  return (
    <section
      class="listpane"
      data-history={props.inboxSynced === undefined ? undefined : props.inboxSynced ? "complete" : "incomplete"}
    >
      <label class="searchfield">
        <Search size={14} aria-hidden="true" />
        <input
          type="search"
          aria-label="Search cached mail"
          placeholder="Search cached mail"
          maxLength={searchMaxCharacters}
          value={props.searchText}
          onInput={(event) => props.onSearchText((event.currentTarget as HTMLInputElement).value)}
        />
        <kbd aria-hidden="true">⌕</kbd>
      </label>
      <div class="tabs">
        {tabs.map((tab) => (
          <button
            type="button"
            class={tab === props.activeTab ? "tab current" : "tab"}
            aria-pressed={tab === props.activeTab}
            onClick={() => props.onTab(tab)}
          >
            {tab}
          </button>
        ))}
        <span class="tabcount">{groups.length} conversations</span>
      </div>
      <VirtualMessageList
        items={groups.map((group) => group.latest)}
        render={(_, index) => (
          <MessageRow group={groups[index]} openKey={openKey} connected={props.isConnected} onOpen={props.onOpen} />
        )}
        empty={<EmptyView searchText={props.searchText} searchNotRun={searchNotRun} />}
        onSelect={props.onOpen}
      />
      {props.showLoadOlder && (
        <button type="button" class="loadolder" onClick={props.onLoadOlder}>
          Load older cached headers
        </button>
      )}
    </section>
  );
}
