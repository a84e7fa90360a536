// Message ids in a header text, bounded so a hostile header cannot make the
// list slow: only the start of the text is scanned and only the last ids
// count (the newest references come last).

const scannedCodeUnits = 16384;
const keptIds = 100;
const messageIdPattern = /<[^<>\s]+@[^<>\s]+>/g;

/** Every id with its angle brackets, left to right, the last 100 at most. */
export function extractMessageIds(text: string): string[] {
  if (!text.includes("<")) return [];
  const found = text.slice(0, scannedCodeUnits).match(messageIdPattern) ?? [];
  return found.length > keptIds ? found.slice(found.length - keptIds) : found;
}
