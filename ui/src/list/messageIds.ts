// Message ids in a header text, bounded so a hostile header cannot make the
// list slow: only the start of the text is scanned, in one pass, and only
// the last ids count (the newest references come last).
//
// An id is "<", a run of units that are neither angle bracket nor white
// space with an "@" that neither starts nor ends it, and ">". A pattern that
// says so in one piece retries every "@" of a long run before giving up,
// which costs the square of the run; finding where the run ends and then
// where its first inner "@" is costs the run once.

const scannedCodeUnits = 16384;
const keptIds = 100;

/** What ends a run: a single class, so finding it never backtracks. */
const runEnd = /[<>\s]/g;

/** Every id with its angle brackets, left to right, the last 100 at most. */
export function extractMessageIds(text: string): string[] {
  const scanned = text.length > scannedCodeUnits ? text.slice(0, scannedCodeUnits) : text;
  const found: string[] = [];
  // The first "@" at or after where the current run may hold one; it only
  // moves forward, so the text is searched for "@" once in all.
  let nextAt = -2;
  let position = scanned.indexOf("<");
  while (position !== -1) {
    runEnd.lastIndex = position + 1;
    const end = runEnd.exec(scanned);
    if (!end) break;
    if (end[0] === ">") {
      if (nextAt !== -1 && nextAt < position + 2) nextAt = scanned.indexOf("@", position + 2);
      // Something on both sides of the "@", inside the run.
      if (nextAt !== -1 && nextAt < end.index - 1) found.push(scanned.slice(position, end.index + 1));
    }
    // Nothing inside the run can start an id; a "<" that ended it might.
    position = end[0] === "<" ? end.index : scanned.indexOf("<", end.index + 1);
  }
  return found.length > keptIds ? found.slice(found.length - keptIds) : found;
}
