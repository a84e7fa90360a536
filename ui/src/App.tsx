import { PanelRight, Settings, Shield, X } from "lucide-preact";
import { useEffect, useState } from "preact/hooks";
import { invoke, isDesktopShell } from "./bridge";
import { demoBody, demoHeaders } from "./demo";
import { draftIsEmpty, emptyDraft, type AccountConfig, type Header, type Outgoing } from "./records";
import { restoreAtStart } from "./restore";
import { Sidebar, type Folder } from "./Sidebar";
import { appVersion } from "./version";

export function App() {
  const [headerList, setHeaderList] = useState<Header[]>(demoHeaders);
  const [selectedHeader, setSelectedHeader] = useState<Header | null>(demoHeaders[0]);
  const [activeFolder, setActiveFolder] = useState<Folder>("Inbox");
  const [detailsVisible, setDetailsVisible] = useState(true);
  const [statusMessage, setStatusMessage] = useState("Synthetic demo · no account connected");
  const [isConnected, setIsConnected] = useState(false);
  const [account, setAccount] = useState<AccountConfig | null>(null);
  const [, setDraft] = useState<Outgoing>(emptyDraft);
  const insideShell = isDesktopShell();

  useEffect(() => {
    document.documentElement.dataset.theme = "light";
    if (!insideShell) return;
    const adopt = (config: AccountConfig) => {
      setAccount(config);
      setIsConnected(true);
    };
    void restoreAtStart(invoke, {
      offerDraft: (saved) => setDraft((current) => (draftIsEmpty(current) ? saved : current)),
      connected: (config, headers) => {
        adopt(config);
        setHeaderList(headers);
        setSelectedHeader(null);
      },
      accountWithoutHeaders: adopt,
      status: setStatusMessage,
    });
  }, []);

  const listed = activeFolder === "Inbox" ? headerList : [];
  const chooseFolder = (folder: Folder) => {
    setActiveFolder(folder);
    setSelectedHeader(null);
  };

  return (
    <div class="app">
      <Sidebar
        activeFolder={activeFolder}
        inboxCount={headerList.length}
        accountEmail={isConnected && account ? account.email : null}
        onFolder={chooseFolder}
        onPlaceholder={setStatusMessage}
      />
      <main class="maincolumn">
        <header class="topbar">
          <span class="crumbs">
            Workspace <span>/</span> {activeFolder}
          </span>
          <span class="private">
            <Shield size={14} /> Your data stays private
          </span>
          <button type="button" class="icon" aria-label="Toggle details panel" onClick={() => setDetailsVisible(!detailsVisible)}>
            <PanelRight size={16} />
          </button>
          <button type="button" class="icon" aria-label="Open settings">
            <Settings size={16} />
          </button>
        </header>
        <section class="pageheading">
          <p class="eyebrow">YOUR MAIL. YOUR SPACE.</p>
          <h1>
            {activeFolder} <span class="count">{listed.length}</span>
          </h1>
          <p>Good things deserve your attention.</p>
        </section>
        <div class="mailworkspace">
          <section class="listpane">
            {listed.map((header) => (
              <button
                type="button"
                class={header === selectedHeader ? "message selected" : "message"}
                onClick={() => setSelectedHeader(header)}
              >
                <strong>{header.from}</strong>
                <span>{header.subject}</span>
              </button>
            ))}
          </section>
          <article class="reader">
            {selectedHeader ? (
              <>
                <h2>{selectedHeader.subject}</h2>
                <p class="from">{selectedHeader.from}</p>
                <pre class="body">{isConnected ? "" : demoBody}</pre>
              </>
            ) : (
              <p class="empty">A clear view.</p>
            )}
          </article>
          {detailsVisible && (
            <aside class="rightpane">
              <h3>
                Calendar
                <button type="button" class="icon" aria-label="Close details panel" onClick={() => setDetailsVisible(false)}>
                  <X size={14} />
                </button>
              </h3>
              <div class="date">
                <small>FRIDAY</small>
                <strong>16</strong>
                <small>October 2026</small>
              </div>
            </aside>
          )}
        </div>
        <div class="statusbar" role="status">
          <span class="dot" />
          <span class="statustext">{statusMessage}</span>
          <span class="where">
            {isConnected || insideShell ? "Encrypted desktop store" : "Browser demo · memory only"}
          </span>
          <span aria-label={`Application version ${appVersion}`}>v{appVersion}</span>
        </div>
      </main>
    </div>
  );
}
