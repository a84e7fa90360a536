// What the status-bar button and the update dialog say about a state, and
// when the dialog opens by itself. Free of components so it tests alone.

import type { UpdateState } from "./UpdateController";

const mebibyte = 1048576;

/** The download's percentage, or null while the size is unknown. */
export function downloadPercentage({ downloaded, total }: UpdateState): number | null {
  if (total === undefined || total === 0) return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

export function updateButtonText(state: UpdateState): string {
  if (state.phase === "downloading") {
    const percentage = downloadPercentage(state);
    return percentage === null ? "Updating …" : `Updating ${percentage}%`;
  }
  return state.phase === "ready" ? "Update ready" : "Updates";
}

/** The progress line of a running download: "50% · 5.0 MB". */
export function downloadProgressText(state: UpdateState): string {
  const percentage = downloadPercentage(state);
  const received = (state.downloaded / mebibyte).toFixed(1);
  return `${percentage === null ? "Downloading…" : `${percentage}%`} · ${received} MB`;
}

export function updateHeading(state: UpdateState): string {
  if (state.phase === "ready") return "Ready when you are";
  if (state.phase === "available") return "A fresh version is ready";
  return "Application updates";
}

/** The line above the notes, in the phases that concern a release. */
export function releaseLine(state: UpdateState): string {
  switch (state.phase) {
    case "downloading":
      return "Downloading securely in the background. You can close this window and keep working.";
    case "ready":
      return "The signed package has been downloaded. Finish when you’re ready; your draft will be saved first. The app may close while the installer runs.";
    case "installing":
      return "Saving your draft and starting installation…";
    default:
      return "Update after reviewing what’s new. Nothing downloads until you approve.";
  }
}

/** An offered version opens the dialog, unless the user closed it on that very version. */
export function opensByItself(state: UpdateState, dismissedVersion: string | null): boolean {
  return state.phase === "available" && state.release !== undefined && state.release.version !== dismissedVersion;
}
