// The commands a sync controller of one account calls, on the core's bridge.

import { newestUid, type Header, type SyncProgress, type SyncReport } from "../records";
import type { Invoke } from "../restore";
import type { SyncBridge } from "./SyncController";
import { batchGapMs } from "./syncSchedule";

export function syncBridge(invoke: Invoke, account: string): SyncBridge {
  return {
    batch: () => invoke<SyncReport>("sync"),
    headers: () => invoke<Header[]>("headers", { account, before: newestUid }),
    cache: () => invoke<number>("cache_recent"),
    progress: () => invoke<SyncProgress>("sync_progress", { account }),
    pause: () => invoke<null>("pause_sync"),
    yield: () => new Promise((resume) => setTimeout(resume, batchGapMs)),
  };
}
