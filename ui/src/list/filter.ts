import type { Header } from "../records";

/**
 * The headers whose subject and sender hold the query, compared in lower
 * case by the user's locale rules. A blank query keeps every header.
 */
export function filterHeaders(list: readonly Header[], query: string): Header[] {
  const needle = query.trim().toLocaleLowerCase();
  if (needle === "") return list.slice();
  return list.filter((header) => `${header.subject} ${header.from}`.toLocaleLowerCase().includes(needle));
}

/** Everything but bulk mail; the sender text is matched as written, address included. */
export function isFocused(header: Header): boolean {
  return !header.from.includes("newsletter");
}
