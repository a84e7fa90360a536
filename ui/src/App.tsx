// The page's root: owns every piece of top-level state, lays out the
// window, restores the saved account and draft at start, and hands each
// region what it draws and the operations it may call.

import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { defaultAccountFields, defaultAccountId } from "./accountDefaults";
import { invoke, isDesktopShell } from "./bridge";
import { ComposeForm } from "./compose/ComposeForm";
import { DraftSaves } from "./compose/draftSaves";
import { SendFlow } from "./compose/sendFlow";
import { demoBody, demoHeaders } from "./demo";
import { DetailsRail } from "./layout/DetailsRail";
import { PageHeading } from "./layout/PageHeading";
import { SharedDialog, type Modal } from "./layout/SharedDialog";
import { Sidebar } from "./layout/Sidebar";
import { StatusBar } from "./layout/StatusBar";
import { TopBar } from "./layout/TopBar";
import { ListPane } from "./list/ListPane";
import { listedConversations, type Folder, type Tab } from "./list/listedConversations";
import { OutboxDialog } from "./outbox/OutboxDialog";
import { demoRefreshText, demoStatusText, placeholderTexts } from "./placeholders";
import { MessageOpener } from "./reader/messageOpener";
import { Reader } from "./reader/Reader";
import { forwardDraft, replyDraft } from "./reader/replyForward";
import { shownConversation } from "./reader/shownConversation";
import { draftIsEmpty, emptyDraft, type AccountFields, type Conversation, type Header, type Outgoing } from "./records";
import { restoreAtStart } from "./restore";
import { SearchRequest } from "./search/searchRequest";
import { accountConfig } from "./settings/accountForm";
import { connectAccount } from "./settings/connectAccount";
import { SettingsDialog } from "./settings/SettingsDialog";
import { PauseButton } from "./sync/PauseButton";
import { syncStatusText } from "./sync/syncStatusText";
import { useSyncBinding } from "./sync/useSyncBinding";
import { UpdatePanel } from "./updates/UpdatePanel";

const insideShell = isDesktopShell();

export function App() {
  const [headerList, setHeaderList] = useState<Header[]>(demoHeaders);
  const [selectedHeader, setSelectedHeader] = useState<Header | null>(demoHeaders[0]);
  const [bodyText, setBodyText] = useState(demoBody);
  const [searchText, setSearchText] = useState("");
  const [activeTab, setActiveTab] = useState<Tab>("Focused");
  const [activeFolder, setActiveFolder] = useState<Folder>("Inbox");
  const [openModal, setOpenModal] = useState<Modal | null>(null);
  const [detailsVisible, setDetailsVisible] = useState(true);
  const [statusMessage, setStatusMessage] = useState(demoStatusText);
  const [isConnecting, setIsConnecting] = useState(false);
  const [isConnected, setIsConnected] = useState(false);
  const [accountId, setAccountId] = useState(defaultAccountId);
  const [darkTheme, setDarkTheme] = useState(false);
  const [draft, setDraft] = useState<Outgoing>(emptyDraft);
  const [isSubmitting, setIsSubmitting] = useState(false);
  const [accountFields, setAccountFields] = useState<AccountFields>(defaultAccountFields);
  const [passwordText, setPasswordText] = useState("");
  const [outboxVisible, setOutboxVisible] = useState(false);
  const [pendingUndoId, setPendingUndoId] = useState<number | null>(null);
  const [serverConversation, setServerConversation] = useState<Conversation | null>(null);
  const [searchResults, setSearchResults] = useState<Header[] | null>(null);

  // Read by the flows when they act, so they see the current values.
  const now = useRef({ isConnected, email: accountFields.email });
  now.current = { isConnected, email: accountFields.email };

  const opener = useRef<MessageOpener | null>(null);
  opener.current ??= new MessageOpener({
    isConnected: () => now.current.isConnected,
    body: (header) => invoke<string>("body", { header }),
    conversation: (header) => invoke<Conversation>("conversation", { header }),
    selected: setSelectedHeader,
    serverConversation: setServerConversation,
    bodyText: setBodyText,
    status: setStatusMessage,
    demoBody,
  });
  // Stable, so rows that did not change are not drawn again.
  const openMessage = useCallback((header: Header) => void opener.current?.open(header), []);

  const search = useRef<SearchRequest | null>(null);
  search.current ??= new SearchRequest({
    search: (account, query) => invoke<Header[]>("search_mail", { account, query }),
    results: setSearchResults,
    status: setStatusMessage,
  });
  useEffect(() => {
    search.current?.change({ isConnected, accountId, searchText });
  }, [searchText, accountId, isConnected]);
  useEffect(() => () => search.current?.cancel(), []);

  const saves = useRef<DraftSaves | null>(null);
  saves.current ??= new DraftSaves({
    save: (outgoing) => invoke("save_draft", { outgoing }),
    status: setStatusMessage,
  });
  const send = useRef<SendFlow | null>(null);
  send.current ??= new SendFlow(
    {
      isConnected: () => now.current.isConnected,
      accountEmail: () => now.current.email,
      confirm: (question) => window.confirm(question),
      queueMessage: (outgoing) => invoke<number>("queue_message", { outgoing }),
      submitQueued: (id) => invoke("submit_queued", { id }),
      undoQueued: (id) => invoke<Outgoing>("undo_queued", { id }),
      setDraft,
      setComposeOpen: (open) => setOpenModal((current) => (open ? "compose" : current === "compose" ? null : current)),
      setSubmitting: setIsSubmitting,
      setPendingUndo: setPendingUndoId,
      status: setStatusMessage,
    },
    saves.current,
  );

  // Draft autosave: 500 ms after the last change while compose is open; a
  // change, closing compose or the start of a submission starts it over.
  const composing = openModal === "compose";
  useEffect(() => {
    if (!composing || isSubmitting || !insideShell) return;
    saves.current?.restart(draft);
    return () => saves.current?.cancel();
  }, [draft, composing, isSubmitting]);

  const sync = useSyncBinding(isConnected, accountId, setHeaderList);

  useEffect(() => {
    document.documentElement.dataset.theme = darkTheme ? "dark" : "light";
  }, [darkTheme]);

  // Start-up restore, once, after the first drawing, inside the shell only.
  useEffect(() => {
    if (!insideShell) return;
    const adopt = (account: AccountFields & { id: string }) => {
      setAccountFields(account);
      setAccountId(account.id);
      setIsConnected(true);
    };
    void restoreAtStart(invoke, {
      offerDraft: (saved) => setDraft((current) => (draftIsEmpty(current) ? saved : current)),
      connected: (account, headers) => {
        adopt(account);
        setHeaderList(headers);
        setSelectedHeader(null);
      },
      accountWithoutHeaders: adopt,
      status: setStatusMessage,
    });
  }, []);

  const groups = useMemo(
    () => listedConversations({ headerList, searchText, searchResults, isConnected, activeFolder, activeTab }),
    [headerList, searchText, searchResults, isConnected, activeFolder, activeTab],
  );
  const conversation = useMemo(
    () => shownConversation(serverConversation, selectedHeader, headerList),
    [serverConversation, selectedHeader, headerList],
  );

  const chooseFolder = (folder: Folder) => {
    setActiveFolder(folder);
    setSelectedHeader(null);
  };

  const loadOlder = () => {
    const last = headerList[headerList.length - 1];
    if (!last) return;
    // A failure changes nothing: the button stays for another try.
    invoke<Header[]>("headers", { account: accountId, before: last.uid }).then(
      (older) => setHeaderList((current) => current.concat(older)),
      () => undefined,
    );
  };

  const refresh = () => {
    if (!isConnected) {
      setStatusMessage(demoRefreshText);
      return;
    }
    void sync.refresh();
  };

  const connect = () =>
    void connectAccount(invoke, accountConfig(accountFields, accountId), passwordText, {
      insideShell,
      connecting: setIsConnecting,
      connected: () => setIsConnected(true),
      headers: setHeaderList,
      done: () => {
        setSelectedHeader(null);
        setOpenModal(null);
        setPasswordText("");
      },
      status: setStatusMessage,
    });

  // Finishing an update saves the draft as it is now, after any save still on its way.
  const saveDraft = () => saves.current?.saveNow(draft) ?? Promise.resolve();

  const startDraft = (started: Outgoing) => {
    setDraft(started);
    setOpenModal("compose");
  };

  const accountEmail = isConnected ? accountFields.email : null;
  const statusText =
    isConnected && sync.state.progress
      ? syncStatusText({ ...sync.state, progress: sync.state.progress })
      : statusMessage;

  return (
    <div class="app">
      <Sidebar
        activeFolder={activeFolder}
        inboxCount={headerList.length}
        accountEmail={accountEmail}
        onFolder={chooseFolder}
        onCompose={() => setOpenModal("compose")}
        onSettings={() => setOpenModal("settings")}
        onOutbox={() => setOutboxVisible(true)}
        onPlaceholder={setStatusMessage}
      />
      <div class="maincolumn">
        <TopBar
          activeFolder={activeFolder}
          onToggleDetails={() => setDetailsVisible((visible) => !visible)}
          onSettings={() => setOpenModal("settings")}
        />
        <PageHeading
          activeFolder={activeFolder}
          conversationCount={groups.length}
          isConnecting={isConnecting}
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
            onSearchText={setSearchText}
            onTab={setActiveTab}
            onOpen={openMessage}
            onLoadOlder={loadOlder}
          />
          <Reader
            header={selectedHeader}
            bodyText={bodyText}
            conversation={conversation}
            accountEmail={accountEmail}
            onOpen={openMessage}
            onReply={() => selectedHeader && startDraft(replyDraft(selectedHeader))}
            onForward={() => selectedHeader && startDraft(forwardDraft(selectedHeader, bodyText))}
          />
          {detailsVisible && (
            <DetailsRail
              onClose={() => setDetailsVisible(false)}
              onAboutLocalAi={() => setStatusMessage(placeholderTexts.localAi)}
            />
          )}
        </div>
        <StatusBar
          text={statusText}
          desktopStore={isConnected || insideShell}
          panel={<UpdatePanel saveDraft={saveDraft} />}
          actions={
            pendingUndoId !== null && (
              <button type="button" class="undosend" onClick={() => void send.current?.undoSend()}>
                Undo send
              </button>
            )
          }
        />
      </div>
      {openModal !== null && (
        <SharedDialog modal={openModal} statusMessage={statusMessage} onClose={() => setOpenModal(null)}>
          {openModal === "settings" && (
            <SettingsDialog
              darkTheme={darkTheme}
              accountId={accountId}
              accountFields={accountFields}
              passwordText={passwordText}
              isConnecting={isConnecting}
              isConnected={isConnected}
              onToggleTheme={() => setDarkTheme((dark) => !dark)}
              onAccountId={setAccountId}
              onAccountFields={setAccountFields}
              onPasswordText={setPasswordText}
              onConnect={connect}
            />
          )}
          {openModal === "compose" && (
            <ComposeForm
              draft={draft}
              isSubmitting={isSubmitting}
              accountEmail={accountEmail}
              desktop={insideShell}
              onDraft={setDraft}
              onQueue={() => void send.current?.queueForLater(draft)}
              onSend={() => void send.current?.reviewAndSend(draft)}
            />
          )}
        </SharedDialog>
      )}
      {outboxVisible && <OutboxDialog connected={isConnected} onClose={() => setOutboxVisible(false)} />}
    </div>
  );
}
