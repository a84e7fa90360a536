// Message ids in a header text, bounded so a hostile header cannot make the
// list slow: only the start of the text is scanned, each unit at most once
// per kind of search, and only the last ids count (the newest references
// come last).
//
// An id is "<", a run of units that are neither angle bracket nor white
// space with an "@" that neither starts nor ends it, and ">". A pattern that
// says so in one piece retries every "@" of a long run before giving up,
// which costs the square of the run. Here each "<" is checked against the
// next ">", the next "<", the next white space and the next "@", and every
// one of those positions only ever moves forward.

const scannedCodeUnits = 16384;
const keptIds = 100;

const whiteSpace = /\s/g;

/** Every id with its angle brackets, left to right, the last 100 at most. */
export function extractMessageIds(text: string): string[] {
  const scanned = text.length > scannedCodeUnits ? text.slice(0, scannedCodeUnits) : text;
  const found: string[] = [];
  const next = forwardSearch(scanned);
  let position = scanned.indexOf("<");
  while (position !== -1) {
    const close = next.unit(">", position + 1);
    // Without a ">" to come, no id can close any more.
    if (close === -1) break;
    // No "<" lies between one opening and the next, whether or not an id was found.
    const following = scanned.indexOf("<", position + 1);
    const run = following === -1 || following > close;
    if (run && !(next.space(position + 1) < close)) {
      // Something on both sides of the "@", inside the run.
      const at = next.unit("@", position + 2);
      if (at !== -1 && at < close - 1) found.push(scanned.slice(position, close + 1));
    }
    position = following;
  }
  return found.length > keptIds ? found.slice(found.length - keptIds) : found;
}

/**
 * The next position of a unit, or of white space, at or after a position
 * that never decreases between calls; each search starts where the last
 * answer no longer holds, so the text is read once per kind. -1 (units) or
 * Infinity (white space) when there is none.
 */
function forwardSearch(text: string) {
  const units = new Map<string, number>();
  let space = -1;
  return {
    unit(unit: string, from: number): number {
      let at = units.get(unit);
      if (at === undefined || (at !== -1 && at < from)) {
        at = text.indexOf(unit, from);
        units.set(unit, at);
      }
      return at;
    },
    space(from: number): number {
      if (space !== Infinity && space < from) {
        whiteSpace.lastIndex = from;
        space = whiteSpace.exec(text)?.index ?? Infinity;
      }
      return space;
    },
  };
}
