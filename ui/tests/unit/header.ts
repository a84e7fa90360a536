import type { AccountConfig, Header } from "../../src/records";

/** A header of account "a" in INBOX; tests name only what they are about. */
export function header(uid: number, fields: Partial<Header> = {}): Header {
  return {
    account: "a",
    folder: "INBOX",
    uid_validity: 1,
    uid,
    subject: `Subject ${uid}`,
    from: `Sender ${uid} <s${uid}@example.com>`,
    date: "2026-10-16T10:30:00Z",
    message_id: "",
    references: "",
    unread: false,
    size: 100,
    ...fields,
  };
}

/** The uids of each group's members, the form the grouping tables compare. */
export const uidsOf = (groups: { messages: Header[] }[]) => groups.map((group) => group.messages.map((m) => m.uid));

/** A stored account in the core's field order, as `current_account` answers it. */
export const storedAccount: AccountConfig = {
  id: "acct",
  email: "me@example.com",
  imap_host: "imap.example.com",
  imap_port: 993,
  smtp_host: "smtp.example.com",
  smtp_port: 587,
  username: "me",
};
