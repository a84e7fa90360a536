import type { Header } from "./records";

// Synthetic inbox shown before any account is connected. Every address is at
// a domain reserved for examples, so nothing here can reach a real person.
const sampleDomain = "example.com";

const subjects = [
  "A calmer space for your inbox",
  "Design review · next steps",
  "Your workspace, on your terms",
  "Friday project catch-up",
  "A few ideas for next week",
  "October reading list",
];

const senders = [
  `Mira Castell <mira@${sampleDomain}>`,
  `Jonas Okafor <jonas@${sampleDomain}>`,
  `TAVRIN team <hello@${sampleDomain}>`,
  `Elena Brandt <elena@${sampleDomain}>`,
  `Tomas Reyes <tomas@${sampleDomain}>`,
  `Weekly newsletter <newsletter@${sampleDomain}>`,
];

const messageId = (n: number) => `<${n}@${sampleDomain}>`;

export const demoHeaders: Header[] = Array.from({ length: 36 }, (_, p) => ({
  account: "demo",
  folder: "INBOX",
  uid_validity: 1,
  uid: 36 - p,
  subject: subjects[p % 6],
  from: senders[p % 6],
  date: "2026-10-16T10:30:00Z",
  message_id: messageId(p),
  references: p % 6 < 2 ? messageId(p - (p % 6) + 2) : "",
  unread: p < 3,
  size: 2048,
}));

export const demoBody = [
  "Hi there,",
  "Welcome to a little more focus.",
  "This is a synthetic message in your local demo inbox. TAVRIN/mail brings your conversations into a calm workspace, with your mail and intelligence staying on your device.",
  "When you’re ready, connect a test account to try the IMAP and SMTP vertical slice. Remote images are blocked, and messages are shown as safe plain text.",
  "Let’s make room for the work that matters.",
  "Mira",
].join("\n\n");
