// The page's root: makes the one store of the page's state and the flows
// over it, lays out the window, restores the saved account and draft at
// start, and keeps the effects that follow the state (theme, search,
// draft autosave, sync).

import { useEffect, useMemo, useRef } from "preact/hooks";
import { invoke, isDesktopShell } from "./bridge";
import { ComposeForm } from "./compose/ComposeForm";
import { DetailsRail } from "./layout/DetailsRail";
import { PageHeading } from "./layout/PageHeading";
import { SharedDialog } from "./layout/SharedDialog";
import { Sidebar } from "./layout/Sidebar";
import { StatusBar } from "./layout/StatusBar";
import { TopBar } from "./layout/TopBar";
import { ListPane } from "./list/ListPane";
import { listedConversations } from "./list/listedConversations";
import { OutboxDialog } from "./outbox/OutboxDialog";
import { demoRefreshText, placeholderTexts } from "./placeholders";
import { Reader } from "./reader/Reader";
import { shownConversation } from "./reader/shownConversation";
import { SettingsDialog } from "./settings/SettingsDialog";
import { PageProvider, usePageState, type Page } from "./state/pageContext";
import { PageFlows } from "./state/pageFlows";
import { PageStore } from "./state/PageStore";
import { PauseButton } from "./sync/PauseButton";
import { syncStatusText } from "./sync/syncStatusText";
import { useSyncBinding } from "./sync/useSyncBinding";
import { UpdatePanel } from "./updates/UpdatePanel";

const insideShell = isDesktopShell();

export function App() {
  const page = useRef<Page | null>(null);
  if (!page.current) {
    const store = new PageStore();
    const flows = new PageFlows(store, { invoke, insideShell, confirm: (question) => window.confirm(question) });
    page.current = { store, flows };
  }
  return (
    <PageProvider value={page.current}>
      <Window page={page.current} />
    </PageProvider>
  );
}

function Window({ page }: { page: Page }) {
  const { store, flows } = page;
  const state = usePageState((current) => current);
  const {
    headerList,
    selectedHeader,
    searchText,
    searchResults,
    isConnected,
    accountId,
    activeFolder,
    activeTab,
    openModal,
    draft,
    isSubmitting,
    darkTheme,
  } = state;

  useEffect(() => flows.searchChanged(), [searchText, accountId, isConnected]);
  useEffect(() => () => flows.stop(), []);

  // Draft autosave: 500 ms after the last change while compose is open; a
  // change, closing compose or the start of a submission starts it over.
  const composing = openModal === "compose";
  useEffect(() => {
    if (!composing || isSubmitting || !insideShell) return;
    flows.saves.restart(draft);
    return () => flows.saves.cancel();
  }, [draft, composing, isSubmitting]);

  const sync = useSyncBinding(isConnected, accountId, (list) => store.update({ headerList: list }));

  useEffect(() => {
    document.documentElement.dataset.theme = darkTheme ? "dark" : "light";
  }, [darkTheme]);

  // Start-up restore, once, after the first drawing, inside the shell only.
  useEffect(() => {
    if (insideShell) void flows.restore();
  }, []);

  const groups = useMemo(
    () => listedConversations({ headerList, searchText, searchResults, isConnected, activeFolder, activeTab }),
    [headerList, searchText, searchResults, isConnected, activeFolder, activeTab],
  );
  const conversation = useMemo(
    () => shownConversation(state.serverConversation, selectedHeader, headerList),
    [state.serverConversation, selectedHeader, headerList],
  );

  const refresh = () => {
    if (!isConnected) {
      flows.status(demoRefreshText);
      return;
    }
    void sync.refresh();
  };

  const accountEmail = isConnected ? state.accountFields.email : null;
  // Connected, the sync has the status bar once it has something to say; the
  // page's own failure stays ahead of it until closed, a confirmation while fresh.
  const syncText = isConnected ? syncStatusText(sync.state) : null;
  const syncFailing = isConnected && sync.state.error !== undefined;

  return (
    <div class="app">
      <Sidebar
        activeFolder={activeFolder}
        inboxCount={headerList.length}
        accountEmail={accountEmail}
        onFolder={(folder) => flows.chooseFolder(folder)}
        onCompose={() => store.update({ openModal: "compose" })}
        onSettings={() => store.update({ openModal: "settings" })}
        onOutbox={() => store.update({ outboxVisible: true })}
        onPlaceholder={flows.status}
      />
      <div class="maincolumn">
        <TopBar
          activeFolder={activeFolder}
          onToggleDetails={() => store.update(({ detailsVisible }) => ({ detailsVisible: !detailsVisible }))}
          onSettings={() => store.update({ openModal: "settings" })}
        />
        <PageHeading
          activeFolder={activeFolder}
          conversationCount={groups.length}
          isConnecting={state.isConnecting}
          isSyncing={sync.state.running}
          onRefresh={refresh}
          syncControls={
            isConnected && <PauseButton paused={sync.state.paused} onPause={sync.pause} onResume={sync.resume} />
          }
        />
        <div class="mailworkspace">
          <ListPane
            groups={groups}
            selectedHeader={selectedHeader}
            isConnected={isConnected}
            inboxSynced={isConnected ? sync.inboxSynced : undefined}
            searchText={searchText}
            activeTab={activeTab}
            showLoadOlder={isConnected && searchText.trim() === "" && headerList.length > 0}
            onSearchText={(text) => store.update({ searchText: text })}
            onTab={(tab) => store.update({ activeTab: tab })}
            onOpen={flows.openMessage}
            onLoadOlder={() => flows.loadOlder()}
          />
          <Reader
            header={selectedHeader}
            bodyText={state.bodyText}
            conversation={conversation}
            accountEmail={accountEmail}
            canForward={state.bodyLoaded}
            onOpen={flows.openMessage}
            onReply={() => flows.reply()}
            onForward={() => flows.forward()}
          />
          {state.detailsVisible && (
            <DetailsRail
              onClose={() => store.update({ detailsVisible: false })}
              onAboutLocalAi={() => flows.status(placeholderTexts.localAi)}
            />
          )}
        </div>
        <StatusBar
          syncText={syncText}
          syncFailing={syncFailing}
          message={{ text: state.statusMessage, kind: state.statusKind, fresh: state.statusFresh }}
          failure={state.statusFailure}
          onDismissFailure={() => flows.dismissFailure()}
          desktopStore={isConnected || insideShell}
          panel={<UpdatePanel saveDraft={() => flows.saveDraft()} />}
          actions={
            state.pendingUndoId !== null && (
              <button type="button" class="undosend" disabled={state.isUndoing} onClick={() => void flows.undoSend()}>
                Undo send
              </button>
            )
          }
        />
      </div>
      {openModal !== null && (
        <SharedDialog>
          {openModal === "settings" && <SettingsDialog />}
          {openModal === "compose" && <ComposeForm />}
        </SharedDialog>
      )}
      {state.outboxVisible && (
        <OutboxDialog
          connected={isConnected}
          submissionsEnded={state.submissionsEnded}
          onClose={() => store.update({ outboxVisible: false })}
        />
      )}
    </div>
  );
}
