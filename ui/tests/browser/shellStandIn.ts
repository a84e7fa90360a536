// The built page in Chromium as if inside the desktop shell: a stand-in for
// the shell's bridge answers each command from a table the test gives; a
// command the table leaves out waits until the test settles it.

import type { Page } from "playwright-core";
import { inject } from "vitest";
import type { Browser } from "./chromium";

/** How the stand-in answers a command: with a result, or with the core's refusal text. */
export type Outcome = { result: unknown } | { refusal: string };

interface StandIn {
  calls: string[];
  held: Record<string, { resolve(value: unknown): void; reject(text: string): void }[]>;
}

// Runs before the page's own script, so the page finds the bridge at its one look.
function installStandIn(answers: Record<string, Outcome>) {
  const standIn: StandIn = { calls: [], held: {} };
  Object.defineProperty(window, "__standIn", { value: standIn });
  Object.defineProperty(window, "__tavrinHost", {
    value: {
      invoke(command: string) {
        standIn.calls.push(command);
        const outcome = answers[command];
        if (outcome && "result" in outcome) return Promise.resolve(outcome.result);
        if (outcome) return Promise.reject(outcome.refusal);
        return new Promise((resolve, reject) => (standIn.held[command] ??= []).push({ resolve, reject }));
      },
      Channel: class {
        toJSON() {
          return {};
        }
      },
    },
  });
}

export async function openPageInShell(
  browser: Browser,
  viewport: { width: number; height: number },
  answers: Record<string, Outcome>,
): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  await page.addInitScript(installStandIn, answers);
  await page.goto(inject("pageUrl"));
  await page.locator(".app").waitFor();
  return page;
}

/** Settles the oldest held call of `command`, once the page has made it. */
export async function settleHeld(page: Page, command: string, outcome: Outcome): Promise<void> {
  await page.waitForFunction(
    (name) => ((window as unknown as { __standIn: StandIn }).__standIn.held[name]?.length ?? 0) > 0,
    command,
  );
  await page.evaluate(
    ({ name, outcome }) => {
      const call = (window as unknown as { __standIn: StandIn }).__standIn.held[name].shift();
      if ("result" in outcome) call?.resolve(outcome.result);
      else call?.reject(outcome.refusal);
    },
    { name: command, outcome },
  );
}
