// The status-bar line of a connected account's sync. With a folder status
// it counts what is stored and only marks a failure; before any batch has
// arrived a failure is all there is to say, so the core's words are shown.

import type { SyncProgress } from "../records";

// One formatter for the user's locale, made once.
const count = new Intl.NumberFormat();

const failureMark = "Offline or sync error";

export interface SyncStatusInput {
  paused: boolean;
  progress?: SyncProgress;
  error?: string;
}

/** The sync's line, or null while it has nothing to say (no batch yet and no failure). */
export function syncStatusText({ paused, progress, error }: SyncStatusInput): string | null {
  const pausedMark = paused ? "Paused · " : "";
  if (!progress) return error === undefined ? null : `${pausedMark}${failureMark} · ${error}`;
  const numbers =
    `${count.format(progress.metadata)} / ${count.format(progress.server_count)} headers · ` +
    `${count.format(progress.bodies)} bodies cached`;
  return `${pausedMark}${numbers}${error !== undefined ? ` · ${failureMark}` : ""}`;
}
