// Binds the sync of the page's account to the page: one controller per
// account id, its schedule while connected, and its state for drawing.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke } from "../bridge";
import type { Header } from "../records";
import { SyncController, type SyncState } from "./SyncController";
import { syncBridge } from "./syncBridge";
import { SyncScheduler } from "./SyncScheduler";

export interface SyncBinding {
  state: SyncState;
  /**
   * True once a run has ended with the whole history stored, so the list
   * has been replaced by the synced inbox's newest page.
   */
  inboxSynced: boolean;
  refresh(): Promise<void>;
  pause(): void;
  resume(): void;
}

export function useSyncBinding(
  enabled: boolean,
  accountId: string,
  onHeaders: (headers: Header[]) => void,
): SyncBinding {
  // Read at each page, so a controller made earlier never writes through a stale setter.
  const latestOnHeaders = useRef(onHeaders);
  latestOnHeaders.current = onHeaders;

  const controller = useMemo(
    () => new SyncController(syncBridge(invoke, accountId), (headers) => latestOnHeaders.current(headers)),
    [accountId],
  );
  const [state, setState] = useState(controller.state);
  const [inboxSynced, setInboxSynced] = useState(false);

  useEffect(() => {
    const follow = (next: SyncState) => {
      setState(next);
      // Not after a failed or paused run: it may have ended before the list was replaced.
      const settled = !next.running && !next.paused && next.error === undefined;
      if (settled && next.progress?.history_complete) setInboxSynced(true);
    };
    setState(controller.state);
    setInboxSynced(false);
    return controller.subscribe(follow);
  }, [controller]);

  useEffect(() => {
    if (!enabled) return;
    const scheduler = new SyncScheduler(controller);
    scheduler.activate();
    return () => scheduler.deactivate();
  }, [enabled, controller]);

  return {
    state,
    inboxSynced,
    refresh: () => {
      controller.resume();
      return controller.run();
    },
    pause: () => controller.pause(),
    resume: () => {
      controller.resume();
      void controller.run();
    },
  };
}
