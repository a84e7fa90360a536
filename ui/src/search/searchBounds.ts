// The bounds the core puts on a search query, so the page tells the user
// to shorten a query instead of sending one the core would refuse. Counted
// exactly as the core counts: characters are code points, and words are
// the runs between Unicode white space and NUL.

export const searchMaxCharacters = 256;
export const searchMaxWords = 16;

/** The core's own text for a query past the bounds. */
export const searchBoundText = "Search is limited to 16 words and 256 characters. Shorten the search and try again.";

// Unicode White_Space, which is not what \s matches (that takes U+FEFF and
// leaves out U+0085), and NUL.
function separatesWords(codePoint: number): boolean {
  return (
    codePoint === 0x00 ||
    (codePoint >= 0x09 && codePoint <= 0x0d) ||
    codePoint === 0x20 ||
    codePoint === 0x85 ||
    codePoint === 0xa0 ||
    codePoint === 0x1680 ||
    (codePoint >= 0x2000 && codePoint <= 0x200a) ||
    codePoint === 0x2028 ||
    codePoint === 0x2029 ||
    codePoint === 0x202f ||
    codePoint === 0x205f ||
    codePoint === 0x3000
  );
}

/** The words of `text` as the core splits them. */
export function searchWords(text: string): string[] {
  const words: string[] = [];
  let word = "";
  for (const character of text) {
    if (separatesWords(character.codePointAt(0) ?? 0)) {
      if (word !== "") words.push(word);
      word = "";
    } else {
      word += character;
    }
  }
  if (word !== "") words.push(word);
  return words;
}

/** Whether the core takes `text`: at most 256 characters and 16 words. */
export function searchFits(text: string): boolean {
  let characters = 0;
  for (const _ of text) {
    characters += 1;
    if (characters > searchMaxCharacters) return false;
  }
  return searchWords(text).length <= searchMaxWords;
}
