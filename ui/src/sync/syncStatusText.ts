// The status-bar line of a connected account once a batch has been synced.
// The failure's own words stay out of it: only that something went wrong.

import type { SyncProgress } from "../records";

// One formatter for the user's locale, made once.
const count = new Intl.NumberFormat();

export interface SyncStatusInput {
  paused: boolean;
  progress: SyncProgress;
  error?: string;
}

export function syncStatusText({ paused, progress, error }: SyncStatusInput): string {
  const numbers =
    `${count.format(progress.metadata)} / ${count.format(progress.server_count)} headers · ` +
    `${count.format(progress.bodies)} bodies cached`;
  return `${paused ? "Paused · " : ""}${numbers}${error !== undefined ? " · Offline or sync error" : ""}`;
}
