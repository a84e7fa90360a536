// The page's root: owns every piece of top-level state, lays out the
// window, restores the saved account and draft at start, and hands each
// region what it draws and the operations it may call.

import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { defaultAccountFields, defaultAccountId } from "./accountDefaults";
import { invoke, isDesktopShell } from "./bridge";
import { demoBody, demoHeaders } from "./demo";
import { DetailsRail } from "./layout/DetailsRail";
import { PageHeading } from "./layout/PageHeading";
import { SharedDialog, type Modal } from "./layout/SharedDialog";
import { Sidebar } from "./layout/Sidebar";
import { StatusBar } from "./layout/StatusBar";
import { TopBar } from "./layout/TopBar";
import { ListPane } from "./list/ListPane";
import { listedConversations, type Folder, type Tab } from "./list/listedConversations";
import { demoRefreshText, demoStatusText, placeholderTexts } from "./placeholders";
import { MessageOpener } from "./reader/messageOpener";
import { Reader } from "./reader/Reader";
import {
  draftIsEmpty,
  emptyDraft,
  type AccountFields,
  type Conversation,
  type Header,
  type Outgoing,
} from "./records";
import { restoreAtStart } from "./restore";
import { SearchRequest } from "./search/searchRequest";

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
  const [isConnecting] = useState(false);
  const [isConnected, setIsConnected] = useState(false);
  const [accountId, setAccountId] = useState(defaultAccountId);
  const [darkTheme] = useState(false);
  const [, setDraft] = useState<Outgoing>(emptyDraft);
  const [accountFields, setAccountFields] = useState<AccountFields>(defaultAccountFields);
  const [, setOutboxVisible] = useState(false);
  const [, setServerConversation] = useState<Conversation | null>(null);
  const [searchResults, setSearchResults] = useState<Header[] | null>(null);

  // Read by the opener when a message opens, so it sees the current value.
  const connectedNow = useRef(isConnected);
  connectedNow.current = isConnected;

  const opener = useRef<MessageOpener | null>(null);
  opener.current ??= new MessageOpener({
    isConnected: () => connectedNow.current,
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

  // The demo inbox has nothing to fetch; a connected account's refresh
  // belongs to its sync schedule.
  const demoRefresh = () => setStatusMessage(demoRefreshText);

  return (
    <div class="app">
      <Sidebar
        activeFolder={activeFolder}
        inboxCount={headerList.length}
        accountEmail={isConnected ? accountFields.email : null}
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
          onRefresh={isConnected ? undefined : demoRefresh}
        />
        <div class="mailworkspace">
          <ListPane
            groups={groups}
            selectedHeader={selectedHeader}
            isConnected={isConnected}
            searchText={searchText}
            activeTab={activeTab}
            showLoadOlder={isConnected && searchText.trim() === "" && headerList.length > 0}
            onSearchText={setSearchText}
            onTab={setActiveTab}
            onOpen={openMessage}
            onLoadOlder={loadOlder}
          />
          <Reader header={selectedHeader} bodyText={bodyText} />
          {detailsVisible && (
            <DetailsRail
              onClose={() => setDetailsVisible(false)}
              onAboutLocalAi={() => setStatusMessage(placeholderTexts.localAi)}
            />
          )}
        </div>
        <StatusBar text={statusMessage} desktopStore={isConnected || insideShell} />
      </div>
      {openModal !== null && (
        <SharedDialog modal={openModal} statusMessage={statusMessage} onClose={() => setOpenModal(null)} />
      )}
    </div>
  );
}
