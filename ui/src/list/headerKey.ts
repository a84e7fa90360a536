import type { Header } from "../records";

/** The identity of a message on the page: two records with one key are one message. */
export function headerKey(header: Header): string {
  return JSON.stringify([header.account, header.folder, header.uid_validity, header.uid]);
}
