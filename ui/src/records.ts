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

export interface Outgoing {
  to: string;
  subject: string;
  body: string;
}

export const emptyDraft: Outgoing = { to: "", subject: "", body: "" };

export function draftIsEmpty(draft: Outgoing): boolean {
  return draft.to === "" && draft.subject === "" && draft.body === "";
}
