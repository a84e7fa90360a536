// The window's bottom line. Once the sync has something to say it keeps the
// main text. A failure is shown in its own note, with its own close button,
// until the user closes it or a newer failure takes its place, so no report
// (a refused send above all) passes unseen; a fresh confirmation is shown
// beside it, ahead of the sync line, for its short while. Where the line is
// too narrow, the notes take a row of their own above the rest.

import { X } from "lucide-preact";
import type { ComponentChildren } from "preact";
import type { StatusKind } from "../state/pageState";
import { appVersion } from "../version";

export interface StatusMessage {
  text: string;
  kind: StatusKind;
  /** A confirmation that is not yet old. */
  fresh: boolean;
}

/** The accessible name of the shown failure's close button. */
export const dismissFailureLabel = "Dismiss notice";

interface StatusBarProps {
  /** The sync's line, or none while it has nothing to say. */
  syncText: string | null;
  /** The sync failed: the dot must not look healthy. */
  syncFailing: boolean;
  /** The newest message, of either kind. */
  message: StatusMessage;
  /** The failure still shown, or none. */
  failure: string | null;
  onDismissFailure(): void;
  /** Where the mail lives: the desktop store, or only this browser tab's memory. */
  desktopStore: boolean;
  /** Controls shown after the status text (undoing a send). */
  actions?: ComponentChildren;
  /** Controls shown before the version (updates). */
  panel?: ComponentChildren;
}

export function StatusBar(props: StatusBarProps) {
  const { syncText, message, failure } = props;
  const confirmation = message.kind === "confirmation" ? message.text : null;
  // Without a sync line the newest confirmation is the status text, fresh or not.
  const ahead = syncText !== null && message.fresh ? confirmation : null;
  return (
    <div class="statusbar" role="status">
      <span class={props.syncFailing || failure !== null ? "dot failing" : "dot"} aria-hidden="true" />
      {(failure !== null || ahead !== null) && (
        <div class="statusnotes">
          {failure !== null && (
            <div class="statusfailure">
              <span class="statusnote failing" role="alert" title={failure}>
                {failure}
              </span>
              <button
                type="button"
                class="dismissnote"
                aria-label={dismissFailureLabel}
                onClick={props.onDismissFailure}
              >
                <X size={12} aria-hidden="true" />
              </button>
            </div>
          )}
          {ahead !== null && (
            <span class="statusnote" title={ahead}>
              {ahead}
            </span>
          )}
        </div>
      )}
      <span class="statustext">{syncText ?? confirmation ?? ""}</span>
      {props.actions}
      {/* One piece at the right end: wrapped, it moves to the next line whole. */}
      <span class="statusend">
        <span class="where">{props.desktopStore ? "Encrypted desktop store" : "Browser demo · memory only"}</span>
        {props.panel}
        <span class="version" aria-label={`Application version ${appVersion}`}>
          v{appVersion}
        </span>
      </span>
    </div>
  );
}
