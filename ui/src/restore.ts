import { newestUid, type AccountConfig, type Header, type Outgoing } from "./records";
import type { StatusKind } from "./state/pageState";

// Start-up restore: the saved draft and the saved account with its newest
// stored headers. Kept free of components so it runs against any command
// function.

export type Invoke = <T>(command: string, args?: Record<string, unknown>) => Promise<T>;

export interface RestoreTarget {
  /** Applies a saved draft unless the user has typed something already. */
  offerDraft(draft: Outgoing): void;
  /** The saved account: the page is connected under it from here on, before its headers arrive. */
  account(account: AccountConfig): void;
  /** The account's newest stored headers. */
  headers(headers: Header[]): void;
  status(text: string, kind: StatusKind): void;
}

export function restoreAtStart(invoke: Invoke, target: RestoreTarget): Promise<void> {
  const draft = invoke<[string, string, string] | null>("load_draft").then(
    (saved) => {
      if (saved) target.offerDraft({ to: saved[0], subject: saved[1], body: saved[2] });
    },
    () => target.status("Could not restore draft", "failure"),
  );
  const account = invoke<AccountConfig | null>("current_account").then(
    async (config) => {
      if (!config) return;
      target.account(config);
      let headers: Header[];
      try {
        headers = await invoke<Header[]>("headers", { account: config.id, before: newestUid });
      } catch {
        target.status("Could not restore account", "failure");
        return;
      }
      target.headers(headers);
      target.status("Cached inbox restored · provider connection checked on refresh", "confirmation");
    },
    () => target.status("Could not restore account", "failure"),
  );
  return Promise.all([draft, account]).then(() => undefined);
}
