import type { ComponentChildren } from "preact";
import { appVersion } from "../version";

interface StatusBarProps {
  text: string;
  /** Something is wrong that the text reports: the dot must not look healthy. */
  failing: boolean;
  /** Where the mail lives: the desktop store, or only this browser tab's memory. */
  desktopStore: boolean;
  /** Controls shown after the status text (undoing a send). */
  actions?: ComponentChildren;
  /** Controls shown before the version (updates). */
  panel?: ComponentChildren;
}

export function StatusBar({ text, failing, desktopStore, actions, panel }: StatusBarProps) {
  return (
    <div class="statusbar" role="status">
      <span class={failing ? "dot failing" : "dot"} aria-hidden="true" />
      <span class="statustext">{text}</span>
      {actions}
      <span class="where">{desktopStore ? "Encrypted desktop store" : "Browser demo · memory only"}</span>
      {panel}
      <span class="version" aria-label={`Application version ${appVersion}`}>
        v{appVersion}
      </span>
    </div>
  );
}
