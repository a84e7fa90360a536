// Drives the whole page inside a scripted shell: the root component drawn
// into the simulated document, every command answered by the test, the
// page's timers on a fake clock, and the user's moves made the way a user
// makes them (clicks, typing, the confirmation dialog).
//
// The page decides once, as its modules load, that it runs inside the
// shell: `loadPageInShell` installs the scripted host first, then loads it.

import { render, type ComponentType } from "preact";
import { act } from "preact/test-utils";
import { vi } from "vitest";
import type { AccountConfig, Header } from "../../src/records";
import { installScriptedHost, settle, type ScriptedHost } from "./scriptedHost";
import { storedAccount } from "./header";

export interface PageDriver {
  host: ScriptedHost;
  /** Every question the page asked with the confirmation dialog. */
  questions: string[];
  /** What the user answers the next questions with. */
  confirmAnswer: boolean;
  text(selector: string): string | null;
  /** The failure the status bar shows until it is closed, or null. */
  failure(): string | null;
  button(name: string): HTMLButtonElement | null;
  click(name: string): Promise<void>;
  clickElement(element: Element | null): Promise<void>;
  type(selector: string, value: string): Promise<void>;
  answer(command: string, value: unknown): Promise<void>;
  refuse(command: string, text: string): Promise<void>;
  /** Moves the page's clock on by `ms`, running what falls due. */
  wait(ms: number): Promise<void>;
  /** The page's calls of `command` so far. */
  calls(command: string): number;
  /** Restores `account` at start: no saved draft, the account, its newest headers. */
  restore(headers: Header[], account?: AccountConfig): Promise<void>;
  /** Writes "Lunch" to bob@example.com and sends it; the core queues it as `id` and holds its submission. */
  sendLunch(id: number): Promise<void>;
  stop(): void;
}

/** What a user calls a button: its label, its words, or the words of its label part (without a key cap). */
function nameOf(button: HTMLButtonElement): string | undefined {
  return (
    button.getAttribute("aria-label") ??
    button.querySelector(".label")?.textContent?.trim() ??
    button.textContent?.trim()
  );
}

export interface PageInShell {
  host: ScriptedHost;
  /** A fresh page: drawn, its start-up calls made and waiting for answers. */
  start(): Promise<PageDriver>;
}

export async function loadPageInShell(): Promise<PageInShell> {
  const host = installScriptedHost();
  const { App } = await import("../../src/App");
  return { host, start: () => startPage(App, host) };
}

async function startPage(App: ComponentType, host: ScriptedHost): Promise<PageDriver> {
  vi.useFakeTimers();
  host.calls.length = 0;
  host.channels.length = 0;
  const root = document.createElement("div");
  document.body.append(root);

  const questions: string[] = [];
  const driver: PageDriver = {
    host,
    questions,
    confirmAnswer: true,
    text: (selector) => document.querySelector(selector)?.textContent ?? null,
    failure: () => document.querySelector('.statusbar [role="alert"]')?.textContent ?? null,
    button: (name) => [...document.querySelectorAll("button")].find((button) => nameOf(button) === name) ?? null,
    async click(name) {
      const button = driver.button(name);
      if (!button) throw new Error(`no button "${name}"`);
      await driver.clickElement(button);
    },
    async clickElement(element) {
      if (!element) throw new Error("nothing to click");
      await act(async () => {
        (element as HTMLElement).click();
        await settle();
      });
    },
    async type(selector, value) {
      const field = document.querySelector<HTMLInputElement | HTMLTextAreaElement>(selector);
      if (!field) throw new Error(`no field ${selector}`);
      await act(async () => {
        field.value = value;
        field.dispatchEvent(new Event("input", { bubbles: true }));
        await settle();
      });
    },
    async answer(command, value) {
      await act(async () => {
        host.last(command).resolve(value);
        await settle();
      });
    },
    async refuse(command, text) {
      await act(async () => {
        host.last(command).reject(text);
        await settle();
      });
    },
    async wait(ms) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(ms);
        await settle();
      });
    },
    calls: (command) => host.callsOf(command).length,
    async restore(headers, account = storedAccount) {
      await driver.answer("load_draft", null);
      await driver.answer("current_account", account);
      await driver.answer("headers", headers);
    },
    async sendLunch(id) {
      await driver.click("New message");
      await driver.type(".composeform input[type=email]", "bob@example.com");
      await driver.type(".composeform input[type=text]", "Lunch");
      await driver.click("Review & send");
      await driver.answer("queue_message", id);
    },
    stop() {
      act(() => render(null, root));
      root.remove();
      document.body.replaceChildren();
      window.confirm = ownConfirm;
      vi.useRealTimers();
    },
  };
  // The simulated document has no confirmation dialog of its own.
  const ownConfirm = window.confirm;
  window.confirm = (question?: string) => {
    questions.push(question ?? "");
    return driver.confirmAnswer;
  };
  await act(async () => {
    render(<App />, root);
    await settle();
  });
  return driver;
}
