// The page's own check of a recipient before a message leaves compose.

const singleAddress = /^[^\s@<>,;]+@[^\s@<>,;]+\.[^\s@<>,;]+$/;

/**
 * One bare address: no display name, no list, no angle brackets, no white
 * space inside, and a dot in the domain with something after it. White
 * space around it is allowed; the text is sent as typed.
 */
export function isValidRecipient(text: string): boolean {
  return singleAddress.test(text.trim());
}
