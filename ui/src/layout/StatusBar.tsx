// The window's bottom line. Once the sync has something to say it keeps the
// main text; the page's newest status message goes ahead of it for as long
// as it is fresh, so no report (a refused send above all) passes unseen.

import type { ComponentChildren } from "preact";
import type { StatusKind } from "../state/pageState";
import { appVersion } from "../version";

export interface StatusMessage {
  text: string;
  kind: StatusKind;
  /** Still the newest thing to say. */
  fresh: boolean;
}

interface StatusBarProps {
  /** The sync's line, or none while it has nothing to say. */
  syncText: string | null;
  /** The sync failed: the dot must not look healthy. */
  syncFailing: boolean;
  message: StatusMessage;
  /** Where the mail lives: the desktop store, or only this browser tab's memory. */
  desktopStore: boolean;
  /** Controls shown after the status text (undoing a send). */
  actions?: ComponentChildren;
  /** Controls shown before the version (updates). */
  panel?: ComponentChildren;
}

export function StatusBar({ syncText, syncFailing, message, desktopStore, actions, panel }: StatusBarProps) {
  // Without a sync line the message is the status text, fresh or not.
  const ahead = syncText !== null && message.fresh ? message : null;
  const messageShown = syncText === null || ahead !== null;
  const messageFailing = messageShown && message.kind === "failure";
  return (
    <div class="statusbar" role="status">
      <span class={syncFailing || messageFailing ? "dot failing" : "dot"} aria-hidden="true" />
      {ahead && (
        <span
          class={messageFailing ? "statusnote failing" : "statusnote"}
          role={messageFailing ? "alert" : undefined}
          title={ahead.text}
        >
          {ahead.text}
        </span>
      )}
      <span class="statustext">{syncText ?? message.text}</span>
      {actions}
      <span class="where">{desktopStore ? "Encrypted desktop store" : "Browser demo · memory only"}</span>
      {panel}
      <span class="version" aria-label={`Application version ${appVersion}`}>
        v{appVersion}
      </span>
    </div>
  );
}
