// The settings dialog's contents: the appearance switch, the account form
// with the storage section inside it, and "Test & connect". Submitting runs
// only once the browser's own form check has passed.

import { Shield } from "lucide-preact";
import { usePage, usePageState } from "../state/pageContext";
import { AccountForm } from "./AccountForm";
import { StoragePreferences } from "./StoragePreferences";

export function SettingsDialog() {
  const { store, flows } = usePage();
  const darkTheme = usePageState((state) => state.darkTheme);
  const accountId = usePageState((state) => state.accountId);
  const isConnecting = usePageState((state) => state.isConnecting);
  const isConnected = usePageState((state) => state.isConnected);
  const submit = (event: Event) => {
    event.preventDefault();
    void flows.connect();
  };
  return (
    <div class="settings">
      <p class="settingsnote">
        <Shield size={14} aria-hidden="true" />
        This milestone connects to a local synthetic test server. Credentials are stored in the OS credential store.
        Browser preview cannot connect.
      </p>
      <button
        type="button"
        class="secondary"
        onClick={() => store.update(({ darkTheme }) => ({ darkTheme: !darkTheme }))}
      >
        Appearance: {darkTheme ? "Dark" : "Light"} · switch
      </button>
      <form onSubmit={submit}>
        <AccountForm />
        <StoragePreferences account={accountId} connected={isConnected} />
        <div class="card cachingnote">
          <strong>Smart caching foundation</strong>
          <p>
            100-UID sync batches, newest Inbox first. Up to five recent bodies cached per refresh (60 days). 250 MB
            background-body budget; opened messages protected. Historical backfill is pending.
          </p>
        </div>
        <button type="submit" class="primary" disabled={isConnecting}>
          {isConnecting ? "Testing connection…" : "Test & connect"}
        </button>
      </form>
    </div>
  );
}
