// The storage section's values: the modes offered, the bounds of its number
// fields, the budget in MB as shown against bytes as stored, and the usage
// line.

import type { CacheMode, CachePolicy, CacheUsage } from "../records";
import { numberOfEntry } from "./numberEntry";

export const mebibyte = 1048576;

export const storageModes: readonly { mode: CacheMode; label: string }[] = [
  { mode: "HeadersOnly", label: "Headers only · open messages on demand" },
  { mode: "Smart", label: "Smart · recent messages and opened mail" },
  { mode: "FullOffline", label: "All available message bodies" },
];

/** Until the core's answer arrives: Smart, 60 days, 250 MB. */
export const initialPolicy: CachePolicy = { mode: "Smart", days: 60, quota: 250 * mebibyte };

export const dayBounds = { min: 30, max: 90 } as const;
export const budgetBounds = { min: 1, max: 102400 } as const;

/** The budget field's number: a quota that is not a whole number of MB shows its fraction. */
export function budgetMegabytes(quota: number): number {
  return quota / mebibyte;
}

/** The quota an entered budget stores, in whole bytes. */
export function quotaOfBudget(entered: string): number {
  return Math.round(numberOfEntry(entered) * mebibyte);
}

export function usageLine(usage: CacheUsage): string {
  const megabytes = (bytes: number) => (bytes / mebibyte).toFixed(1);
  const line = `${megabytes(usage.bytes)} MB cached · ${megabytes(usage.protected_bytes)} MB protected`;
  return usage.over_quota ? `${line} · Protected mail exceeds your budget; automatic caching is paused.` : line;
}
