// The account form's submission: test and store the account through the
// core, then switch the page to it. Kept free of components so it runs
// against any command function.

import { newestUid, type AccountConfig, type Header } from "../records";
import type { Invoke } from "../restore";
import type { StatusKind } from "../state/pageState";

export const connectedText = "Connected securely · select Refresh to sync 100 UIDs";
export const browserConnectText =
  "Account connections require the desktop application. This browser preview uses synthetic data.";

export interface ConnectTarget {
  insideShell: boolean;
  connecting(busy: boolean): void;
  /** From here on the page is connected (this starts syncing). */
  connected(): void;
  headers(headers: Header[]): void;
  /** Clears the selection and the password, closes the dialog. */
  done(): void;
  status(text: string, kind: StatusKind): void;
}

export async function connectAccount(
  invoke: Invoke,
  config: AccountConfig,
  password: string,
  target: ConnectTarget,
): Promise<void> {
  if (!target.insideShell) {
    target.status(browserConnectText, "failure");
    return;
  }
  target.connecting(true);
  try {
    await invoke("connect", { config, password });
    target.connected();
    target.headers(await invoke<Header[]>("headers", { account: config.id, before: newestUid }));
    target.done();
    target.status(connectedText, "confirmation");
  } catch (failure) {
    // The core's own text; the dialog stays open with every field as typed.
    target.status(String(failure), "failure");
  } finally {
    target.connecting(false);
  }
}
