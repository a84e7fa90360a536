// A synthetic inbox for the list benchmark: newest first, conversations of
// one to five messages whose replies name the root and their parent, and
// every seventh sender a newsletter. Crafted, some of them carry a
// Message-ID made to be slow to scan: one "<" and a long run of "@" that no
// ">" closes.

import type { Header } from "../src/records";

/** One "<" and "@" to the end of the scanned part of a header text. */
export const craftedMessageId = "<" + "@".repeat(16383);

/** `crafted` of the `count` headers, spread evenly, carry the crafted Message-ID. */
export function syntheticHeaders(count: number, crafted = 0, account = "bench"): Header[] {
  const headers: Header[] = [];
  for (let position = 0; position < count; position++) {
    const uid = count - position;
    const thread = Math.floor(uid / 5);
    const depth = uid % 5;
    const root = `<bench-${thread * 5}@example.com>`;
    const parent = `<bench-${uid - 1}@example.com>`;
    headers.push({
      account,
      folder: "INBOX",
      uid_validity: 1,
      uid,
      subject: `${depth === 0 ? "" : "Re: "}Quarterly planning for team ${thread % 97}`,
      from:
        uid % 7 === 0
          ? "Weekly newsletter <newsletter@example.com>"
          : `Person ${uid % 131} <person${uid % 131}@example.com>`,
      date: new Date(Date.UTC(2026, 8, 1, 8, 0) + uid * 60_000).toUTCString(),
      message_id: isCrafted(position, count, crafted) ? craftedMessageId : `<bench-${uid}@example.com>`,
      references: depth === 0 ? "" : depth === 1 ? root : `${root} ${parent}`,
      unread: uid % 11 === 0,
      size: 4096,
    });
  }
  return headers;
}

function isCrafted(position: number, count: number, crafted: number): boolean {
  return (
    crafted > 0 && position % Math.floor(count / crafted) === 0 && position / Math.floor(count / crafted) < crafted
  );
}
