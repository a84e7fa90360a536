// What the update dialog and the status-bar button say in each phase.

import { render } from "preact";
import { afterEach, describe, expect, test } from "vitest";
import type { ReleaseInfo } from "../../src/records";
import { checkFailureText, downloadFailureText, type UpdateState } from "../../src/updates/UpdateController";
import { UpdateDialog } from "../../src/updates/UpdateDialog";
import { downloadPercentage, downloadProgressText, updateButtonText } from "../../src/updates/updateView";

afterEach(() => render(null, document.body));

const release: ReleaseInfo = { version: "0.2.0", notes: "Line one\n<b>Line two</b>" };
const mib = 1048576;

describe("the percentage and the button", () => {
  test.each<[Partial<UpdateState>, number | null, string, string]>([
    [{ downloaded: 5 * mib, total: 10 * mib }, 50, "Updating 50%", "50% · 5.0 MB"],
    [{ downloaded: 5 * mib, total: undefined }, null, "Updating …", "Downloading… · 5.0 MB"],
    [{ downloaded: 0, total: 0 }, null, "Updating …", "Downloading… · 0.0 MB"],
    [{ downloaded: 2, total: 3 }, 67, "Updating 67%", "67% · 0.0 MB"],
    // A server that sends more than it announced never shows more than 100.
    [{ downloaded: 12 * mib, total: 10 * mib }, 100, "Updating 100%", "100% · 12.0 MB"],
  ])("downloading %o", (values, percentage, button, progress) => {
    const state: UpdateState = { phase: "downloading", release, downloaded: 0, ...values };
    expect(downloadPercentage(state)).toBe(percentage);
    expect(updateButtonText(state)).toBe(button);
    expect(downloadProgressText(state)).toBe(progress);
  });

  test.each<[UpdateState["phase"], string]>([
    ["ready", "Update ready"],
    ["idle", "Updates"],
    ["available", "Updates"],
    ["installing", "Updates"],
    ["error", "Updates"],
  ])("%s reads %s", (phase, label) => {
    expect(updateButtonText({ phase, release, downloaded: 10, total: 10 })).toBe(label);
  });
});

function draw(state: UpdateState, insideShell = true) {
  render(
    <UpdateDialog
      state={state}
      insideShell={insideShell}
      onClose={() => undefined}
      onCheck={() => undefined}
      onApprove={() => undefined}
      onFinish={() => undefined}
    />,
    document.body,
  );
  const body = document.querySelector(".updatebody");
  return {
    heading: document.querySelector(".modalheading h2")?.textContent,
    lines: [...(body?.querySelectorAll(":scope > p:not(.versions)") ?? [])].map((p) => p.textContent),
    buttons: [...(body?.querySelectorAll(".updateactions button") ?? [])].map((b) => b.textContent),
    closeDisabled: document.querySelector<HTMLButtonElement>('[aria-label="Close update dialog"]')?.disabled,
    progress: document.querySelector("progress")?.getAttribute("value") ?? null,
  };
}

describe("the dialog in the desktop application", () => {
  const reviewLine = "Update after reviewing what’s new. Nothing downloads until you approve.";
  test.each<[string, UpdateState, ReturnType<typeof draw>]>([
    [
      "unconfigured",
      { phase: "unconfigured", downloaded: 0 },
      {
        heading: "Application updates",
        lines: [
          "The update server has not been configured for this development build. Automatic checks will become available once the server URL and signing public key are supplied.",
        ],
        buttons: [],
        closeDisabled: false,
        progress: null,
      },
    ],
    [
      "checking",
      { phase: "checking", downloaded: 0 },
      {
        heading: "Application updates",
        lines: ["Checking the update server…"],
        buttons: [],
        closeDisabled: false,
        progress: null,
      },
    ],
    [
      "idle",
      { phase: "idle", downloaded: 0 },
      {
        heading: "Application updates",
        lines: ["You’re using the latest version available from your configured server."],
        buttons: [],
        closeDisabled: false,
        progress: null,
      },
    ],
    [
      "available",
      { phase: "available", release, downloaded: 0 },
      {
        heading: "A fresh version is ready",
        lines: [reviewLine],
        buttons: ["Approve & update in background", "Later"],
        closeDisabled: false,
        progress: null,
      },
    ],
    [
      "downloading",
      { phase: "downloading", release, downloaded: 3, total: 4 },
      {
        heading: "Application updates",
        lines: ["Downloading securely in the background. You can close this window and keep working."],
        buttons: ["Continue working"],
        closeDisabled: false,
        progress: "75",
      },
    ],
    [
      "ready",
      { phase: "ready", release, downloaded: 4, total: 4 },
      {
        heading: "Ready when you are",
        lines: [
          "The signed package has been downloaded. Finish when you’re ready; your draft will be saved first. The app may close while the installer runs.",
        ],
        buttons: ["Finish update & restart", "Later"],
        closeDisabled: false,
        progress: null,
      },
    ],
    [
      "installing",
      { phase: "installing", release, downloaded: 4, total: 4 },
      {
        heading: "Application updates",
        lines: ["Saving your draft and starting installation…"],
        buttons: [],
        closeDisabled: true,
        progress: null,
      },
    ],
    [
      "a failed download",
      { phase: "error", release, downloaded: 0, error: downloadFailureText },
      {
        heading: "Application updates",
        lines: [reviewLine, downloadFailureText],
        buttons: ["Approve & update in background", "Later"],
        closeDisabled: false,
        progress: null,
      },
    ],
    [
      "a failed check",
      { phase: "error", downloaded: 0, error: checkFailureText },
      {
        heading: "Application updates",
        lines: [reviewLine, checkFailureText],
        buttons: ["Try again", "Later"],
        closeDisabled: false,
        progress: null,
      },
    ],
  ])("%s", (_, state, expected) => {
    expect(draw(state)).toEqual(expected);
  });

  test("release notes are plain text with their line breaks; the versions line names both", () => {
    draw({ phase: "available", release, downloaded: 0 });
    const notes = document.querySelector(".releasenotes");
    expect(notes?.textContent).toBe("Line one\n<b>Line two</b>");
    expect(notes?.querySelector("b")).toBeNull();
    expect(document.querySelector(".versions")?.textContent).toBe("Installed v0.1.1 → v0.2.0");
    expect(document.querySelector('[role="alert"]')).toBeNull();
  });

  test("the progress bar has no value while the size is unknown", () => {
    draw({ phase: "downloading", release, downloaded: 10 });
    expect(document.querySelector("progress")?.hasAttribute("value")).toBe(false);
    expect(document.querySelector(".downloadprogress span")?.textContent).toBe("Downloading… · 0.0 MB");
  });
});
