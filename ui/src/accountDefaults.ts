import type { AccountFields } from "./records";

// The account form before any connect: the local synthetic test servers.
// The address is at a domain reserved for examples.
export const defaultAccountFields: AccountFields = {
  email: "tester@example.com",
  username: "tester@example.com",
  imap_host: "localhost",
  imap_port: 1993,
  smtp_host: "localhost",
  smtp_port: 1587,
};

export const defaultAccountId = "local-test";
