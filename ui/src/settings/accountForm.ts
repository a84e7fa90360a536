// The account form's values: which fields it shows, how a field is named,
// what an edit stores, and the record `connect` is given.

import type { AccountConfig, AccountFields } from "../records";
import { numberOfEntry } from "./numberEntry";

export type ConnectionField = Exclude<keyof AccountFields, "id">;

/**
 * The connection fields in the order the record holds them (the defaults'
 * order before a connect, the core's after a restore); the stored `id` is
 * edited as "Account ID" instead.
 */
export function connectionFields(fields: AccountFields): ConnectionField[] {
  return (Object.keys(fields) as (keyof AccountFields)[]).filter((name): name is ConnectionField => name !== "id");
}

/** "imap_port" reads "imap port"; the style sheet capitalises each word. */
export function fieldLabel(name: string): string {
  return name.replaceAll("_", " ");
}

/** Numbers stay numbers; an emptied number field is 0. */
export function editedValue(previous: string | number, entered: string): string | number {
  return typeof previous === "number" ? numberOfEntry(entered) : entered;
}

/** What `connect` is given: the six connection fields and the form's Account ID. */
export function accountConfig(fields: AccountFields, accountId: string): AccountConfig {
  const { email, imap_host, imap_port, smtp_host, smtp_port, username } = fields;
  return { id: accountId, email, imap_host, imap_port, smtp_host, smtp_port, username };
}
