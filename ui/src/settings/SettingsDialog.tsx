// The settings dialog's contents: the appearance switch, the account form
// with the storage section inside it, and "Test & connect". Submitting runs
// only once the browser's own form check has passed.

import { Shield } from "lucide-preact";
import type { AccountFields } from "../records";
import { AccountForm } from "./AccountForm";
import { StoragePreferences } from "./StoragePreferences";

interface SettingsDialogProps {
  darkTheme: boolean;
  accountId: string;
  accountFields: AccountFields;
  passwordText: string;
  isConnecting: boolean;
  isConnected: boolean;
  onToggleTheme(): void;
  onAccountId(id: string): void;
  onAccountFields(fields: AccountFields): void;
  onPasswordText(text: string): void;
  onConnect(): void;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const submit = (event: Event) => {
    event.preventDefault();
    props.onConnect();
  };
  return (
    <div class="settings">
      <p class="settingsnote">
        <Shield size={14} aria-hidden="true" />
        This milestone connects to a local synthetic test server. Credentials are stored in the OS credential store.
        Browser preview cannot connect.
      </p>
      <button type="button" class="secondary" onClick={props.onToggleTheme}>
        Appearance: {props.darkTheme ? "Dark" : "Light"} · switch
      </button>
      <form onSubmit={submit}>
        <AccountForm
          accountId={props.accountId}
          accountFields={props.accountFields}
          passwordText={props.passwordText}
          onAccountId={props.onAccountId}
          onAccountFields={props.onAccountFields}
          onPasswordText={props.onPasswordText}
        />
        <StoragePreferences account={props.accountId} connected={props.isConnected} />
        <div class="card cachingnote">
          <strong>Smart caching foundation</strong>
          <p>
            100-UID sync batches, newest Inbox first. Up to five recent bodies cached per refresh (60 days). 250 MB
            background-body budget; opened messages protected. Historical backfill is pending.
          </p>
        </div>
        <button type="submit" class="primary" disabled={props.isConnecting}>
          {props.isConnecting ? "Testing connection…" : "Test & connect"}
        </button>
      </form>
    </div>
  );
}
