// The page's top-level state: one record, replaced as a whole on every
// change, in page memory only (nothing of it is ever stored).

import { defaultAccountFields, defaultAccountId } from "../accountDefaults";
import { demoBody, demoHeaders } from "../demo";
import type { Folder, Tab } from "../list/listedConversations";
import { demoStatusText } from "../placeholders";
import { emptyDraft, type AccountFields, type Conversation, type Header, type Outgoing } from "../records";

/** The dialog that compose and settings share: which of the two it shows. */
export type Modal = "compose" | "settings";

/** What a status message reports; a failure must not pass unseen. */
export type StatusKind = "confirmation" | "failure";

export interface PageState {
  /** Newest first. */
  headerList: Header[];
  selectedHeader: Header | null;
  bodyText: string;
  /** Whether `bodyText` is the open message's body, not "Loading message…" or a failure's text. */
  bodyLoaded: boolean;
  searchText: string;
  activeTab: Tab;
  activeFolder: Folder;
  openModal: Modal | null;
  detailsVisible: boolean;
  /** The newest message, of either kind. */
  statusMessage: string;
  statusKind: StatusKind;
  /** `statusMessage` is a confirmation that is not yet old. */
  statusFresh: boolean;
  /** The failure still shown: it goes only when closed or replaced by a newer one. */
  statusFailure: string | null;
  isConnecting: boolean;
  /** Never set back to false: there is no disconnect. */
  isConnected: boolean;
  accountId: string;
  darkTheme: boolean;
  draft: Outgoing;
  isSubmitting: boolean;
  accountFields: AccountFields;
  passwordText: string;
  outboxVisible: boolean;
  /** Counts the page's own submissions that have ended, however they ended. */
  submissionsEnded: number;
  /** The outbox id "Undo send" would take back. */
  pendingUndoId: number | null;
  /** "Undo send" is waiting for the core's answer. */
  isUndoing: boolean;
  serverConversation: Conversation | null;
  /** The core's answer to the search text; none while the list is not a search. */
  searchResults: Header[] | null;
}

export const initialPageState: PageState = {
  headerList: demoHeaders,
  selectedHeader: demoHeaders[0],
  bodyText: demoBody,
  bodyLoaded: true,
  searchText: "",
  activeTab: "Focused",
  activeFolder: "Inbox",
  openModal: null,
  detailsVisible: true,
  statusMessage: demoStatusText,
  statusKind: "confirmation",
  statusFresh: false,
  statusFailure: null,
  isConnecting: false,
  isConnected: false,
  accountId: defaultAccountId,
  darkTheme: false,
  draft: emptyDraft,
  isSubmitting: false,
  accountFields: defaultAccountFields,
  passwordText: "",
  outboxVisible: false,
  submissionsEnded: 0,
  pendingUndoId: null,
  isUndoing: false,
  serverConversation: null,
  searchResults: null,
};
