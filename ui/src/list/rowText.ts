// How a header's texts appear in a row; shared with the reader.

/** The display name: `from` before the first " <", or all of it. */
export function senderName(from: string): string {
  const at = from.indexOf(" <");
  return at === -1 ? from : from.slice(0, at);
}

/** The first character of `from` (a whole code point, so no half emoji). */
export function initialOf(from: string): string {
  const first = from.codePointAt(0);
  return first === undefined ? "" : String.fromCodePoint(first);
}

// One formatter for every row: making one per call costs more than the row.
const timeFormat = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

/** Two-digit hour and minute in the user's local time; unparsable dates as the browser writes them. */
export function timeOfDay(date: string): string {
  const when = new Date(date);
  return Number.isNaN(when.getTime()) ? String(when) : timeFormat.format(when);
}

const dayFormat = new Intl.DateTimeFormat();

/** The local date of `date`; unparsable dates as the browser writes them. */
export function dayOf(date: string): string {
  const when = new Date(date);
  return Number.isNaN(when.getTime()) ? String(when) : dayFormat.format(when);
}
