// When the page syncs: the waits of a run and of the schedule between runs.
// Pure arithmetic, so the schedule can be checked without timers.

import type { SyncProgress } from "../records";

/** The most batches one run makes. */
export const batchesPerRun = 10;
/** The wait between two batches of a run. */
export const batchGapMs = 200;
/** From activation to the first tick. */
export const firstTickMs = 300;

const historyIncompleteMs = 2_000;
const historyCompleteMs = 60_000;
const failureBaseMs = 30_000;
const failureDoublings = 5;
const failureCeilingMs = 15 * 60_000;

/** What the wait after a tick depends on. */
export interface ScheduleInput {
  error?: string;
  progress?: SyncProgress;
  /** Failed runs of the scheduler in a row. */
  failures: number;
}

/**
 * The wait before the next tick: backing off after failures, slow once the
 * history is complete, quick while it is still being fetched.
 */
export function nextTickDelay({ error, progress, failures }: ScheduleInput): number {
  if (error !== undefined) {
    return Math.min(failureCeilingMs, failureBaseMs * 2 ** Math.min(failures, failureDoublings));
  }
  return progress?.history_complete ? historyCompleteMs : historyIncompleteMs;
}
