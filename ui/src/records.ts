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

/** The stored status of the inbox, as far as the page reads it. */
export interface SyncProgress {
  metadata: number;
  bodies: number;
  server_count: number;
  history_complete: boolean;
}

/** The answer of one sync batch; the page reads only its progress. */
export interface SyncReport {
  progress: SyncProgress;
}

export type OutboxState = "queued" | "submitting" | "sent" | "uncertain" | "failed";

/** One submission of the current account's outbox. */
export interface OutboxEntry {
  id: number;
  recipient: string;
  subject: string;
  state: OutboxState;
}

export const emptyDraft: Outgoing = { to: "", subject: "", body: "" };

export function draftIsEmpty(draft: Outgoing): boolean {
  return draft.to === "" && draft.subject === "" && draft.body === "";
}

/** The newest page of `headers` starts below the largest UID. */
export const newestUid = 4294967295;

export type CacheMode = "HeadersOnly" | "Smart" | "FullOffline";

/** How much mail the core keeps for one account; `quota` in bytes. */
export interface CachePolicy {
  mode: CacheMode;
  days: number;
  quota: number;
}

export interface CacheUsage {
  bytes: number;
  protected_bytes: number;
  quota: number;
  over_quota: boolean;
}

export interface ReleaseInfo {
  version: string;
  notes: string | null;
}

export interface UpdateCheck {
  configured: boolean;
  available: ReleaseInfo | null;
}

/** One progress message of a download; `total` is null when the server named no size. */
export interface DownloadProgress {
  downloaded: number;
  total: number | null;
}
