// The page's operations over its store: restoring at start, connecting,
// opening, searching, composing, sending and undoing. Each flow reads the
// store when the user acts, so it always works on what the page shows.

import { accountConfig } from "../settings/accountForm";
import { connectAccount } from "../settings/connectAccount";
import { replaceDraftQuestion } from "../compose/composeTexts";
import { DraftSaves } from "../compose/draftSaves";
import { SendFlow } from "../compose/sendFlow";
import { demoBody } from "../demo";
import type { Folder } from "../list/listedConversations";
import { MessageOpener } from "../reader/messageOpener";
import { forwardDraft, replyDraft } from "../reader/replyForward";
import { draftIsEmpty, type Conversation, type Header, type Outgoing } from "../records";
import { restoreAtStart, type Invoke } from "../restore";
import { SearchRequest } from "../search/searchRequest";
import type { PageState, StatusKind } from "./pageState";
import type { PageStore } from "./PageStore";
import { StatusNotices } from "./statusNotices";

/** What the flows need of the world around the page. */
export interface PageEnvironment {
  invoke: Invoke;
  insideShell: boolean;
  /** The browser view's confirmation dialog. */
  confirm(question: string): boolean;
}

export class PageFlows {
  readonly saves: DraftSaves;
  private readonly notices: StatusNotices;
  private readonly opener: MessageOpener;
  private readonly search: SearchRequest;
  private readonly send: SendFlow;

  constructor(
    private readonly store: PageStore,
    private readonly env: PageEnvironment,
  ) {
    const { invoke } = env;
    this.notices = new StatusNotices(store);
    const status = this.status;
    this.opener = new MessageOpener({
      isConnected: () => store.state.isConnected,
      body: (header) => invoke<string>("body", { header }),
      conversation: (header) => invoke<Conversation>("conversation", { header }),
      selected: (selectedHeader) => store.update({ selectedHeader }),
      serverConversation: (serverConversation) => store.update({ serverConversation }),
      bodyText: (bodyText, bodyLoaded) => store.update({ bodyText, bodyLoaded }),
      status,
      demoBody,
    });
    this.search = new SearchRequest({
      search: (account, query) => invoke<Header[]>("search_mail", { account, query }),
      results: (searchResults) => store.update({ searchResults }),
      status,
    });
    this.saves = new DraftSaves({ save: (outgoing) => invoke("save_draft", { outgoing }), status });
    this.send = new SendFlow(
      {
        isConnected: () => store.state.isConnected,
        accountEmail: () => store.state.accountFields.email,
        confirm: (question) => env.confirm(question),
        draft: () => store.state.draft,
        queueMessage: (outgoing) => invoke<number>("queue_message", { outgoing }),
        submitQueued: (id) => invoke("submit_queued", { id }),
        undoQueued: (id) => invoke<Outgoing>("undo_queued", { id }),
        setDraft: (draft) => store.update({ draft }),
        setComposeOpen: (open) =>
          store.update(({ openModal }) => ({
            openModal: open ? "compose" : openModal === "compose" ? null : openModal,
          })),
        setSubmitting: (isSubmitting) => store.update({ isSubmitting }),
        setPendingUndo: (pendingUndoId) => store.update({ pendingUndoId }),
        setUndoing: (isUndoing) => store.update({ isUndoing }),
        submissionEnded: () => store.update(({ submissionsEnded }) => ({ submissionsEnded: submissionsEnded + 1 })),
        status,
      },
      this.saves,
    );
  }

  /** Sets the one status message; what is not a failure is a confirmation. */
  readonly status = (text: string, kind: StatusKind = "confirmation"): void => this.notices.report(text, kind);

  /** The user closed the shown failure. */
  dismissFailure(): void {
    this.notices.dismissFailure();
  }

  /** The page closes: nothing may fire after it. */
  stop(): void {
    this.notices.stop();
    this.search.cancel();
  }

  /** Stable, so rows that did not change are not drawn again. */
  readonly openMessage = (header: Header): void => void this.opener.open(header);

  /** The saved draft and account, once, inside the desktop shell. */
  restore(): Promise<void> {
    const store = this.store;
    return restoreAtStart(this.env.invoke, {
      offerDraft: (saved) => store.update(({ draft }) => ({ draft: draftIsEmpty(draft) ? saved : draft })),
      account: (account) => this.enterConnected({ accountFields: account, accountId: account.id }),
      headers: (headerList) => store.update({ headerList, selectedHeader: null }),
      status: this.status,
    });
  }

  /** The search text, the account or the connection changed. */
  searchChanged(): void {
    const { isConnected, accountId, searchText } = this.store.state;
    this.search.change({ isConnected, accountId, searchText });
  }

  chooseFolder(activeFolder: Folder): void {
    this.store.update({ activeFolder, selectedHeader: null });
  }

  loadOlder(): void {
    const { headerList, accountId } = this.store.state;
    const last = headerList[headerList.length - 1];
    if (!last) return;
    // A failure changes nothing: the button stays for another try.
    this.env.invoke<Header[]>("headers", { account: accountId, before: last.uid }).then(
      (older) => this.store.update(({ headerList }) => ({ headerList: headerList.concat(older) })),
      () => undefined,
    );
  }

  connect(): Promise<void> {
    const store = this.store;
    const { accountFields, accountId, passwordText } = store.state;
    return connectAccount(this.env.invoke, accountConfig(accountFields, accountId), passwordText, {
      insideShell: this.env.insideShell,
      connecting: (isConnecting) => store.update({ isConnecting }),
      connected: () => this.enterConnected({}),
      headers: (headerList) => store.update({ headerList }),
      done: () => store.update({ selectedHeader: null, openModal: null, passwordText: "" }),
      status: this.status,
    });
  }

  reply(): void {
    const { selectedHeader } = this.store.state;
    if (selectedHeader) this.startDraft(replyDraft(selectedHeader));
  }

  /** Only a loaded body is forwarded: never the loading text or a failure shown in its place. */
  forward(): void {
    const { selectedHeader, bodyText, bodyLoaded } = this.store.state;
    if (selectedHeader && bodyLoaded) this.startDraft(forwardDraft(selectedHeader, bodyText));
  }

  queueForLater(): Promise<void> {
    return this.send.queueForLater(this.store.state.draft);
  }

  reviewAndSend(): Promise<void> {
    return this.send.reviewAndSend(this.store.state.draft);
  }

  undoSend(): Promise<void> {
    return this.send.undoSend();
  }

  /** Finishing an update saves the draft as it is now, after any save still on its way. */
  saveDraft(): Promise<void> {
    return this.saves.saveNow(this.store.state.draft);
  }

  /** Replaces the draft and opens compose; unsent text goes only when the user says so. */
  private startDraft(started: Outgoing): void {
    const { draft } = this.store.state;
    if (!draftIsEmpty(draft) && !this.env.confirm(replaceDraftQuestion)) {
      this.store.update({ openModal: "compose" });
      return;
    }
    this.store.update({ draft: started, openModal: "compose" });
  }

  /**
   * From here on the page is connected (which starts syncing). Coming from
   * demo mode no demo row may stay: until the account's headers arrive the
   * list is empty and nothing is open.
   */
  private enterConnected(change: Partial<PageState>): void {
    this.store.update(({ isConnected }) => ({
      ...change,
      isConnected: true,
      ...(isConnected ? {} : { headerList: [], selectedHeader: null, serverConversation: null }),
    }));
  }
}
