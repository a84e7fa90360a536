// The JSON records the core answers with, as far as the page reads them.

export interface Header {
  account: string;
  folder: string;
  uid_validity: number;
  uid: number;
  subject: string;
  from: string;
  date: string;
  message_id: string;
  references: string;
  unread: boolean;
  size: number;
}

export interface AccountConfig {
  id: string;
  email: string;
  imap_host: string;
  imap_port: number;
  smtp_host: string;
  smtp_port: number;
  username: string;
}

/**
 * The account form's record: the six connection fields, and after a restore
 * the whole stored record (its `id` included; the form's own id is kept apart).
 */
export type AccountFields = Omit<AccountConfig, "id"> & { id?: string };

export interface Outgoing {
  to: string;
  subject: string;
  body: string;
}

/** At most 200 headers of one conversation, and whether more exist. */
export interface Conversation {
  messages: Header[];
  truncated: boolean;
}

export const emptyDraft: Outgoing = { to: "", subject: "", body: "" };

export function draftIsEmpty(draft: Outgoing): boolean {
  return draft.to === "" && draft.subject === "" && draft.body === "";
}

/** The newest page of `headers` starts below the largest UID. */
export const newestUid = 4294967295;
