/** The number a number field's text stands for; an emptied field is 0. */
export function numberOfEntry(entered: string): number {
  return entered.trim() === "" ? 0 : Number(entered);
}
