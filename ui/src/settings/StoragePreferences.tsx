// How much mail the core keeps on this device for the account: read afresh
// each time the section is shown or the account changes, saved on request.
// Unsaved edits are lost with the dialog.

import { useEffect, useState } from "preact/hooks";
import { invoke, isDesktopShell } from "../bridge";
import type { CacheMode, CachePolicy, CacheUsage } from "../records";
import { numberOfEntry } from "./numberEntry";
import { NumberField } from "./NumberField";
import {
  readStorage,
  saveStorage,
  storageSavedText,
  storageSaveFailedText,
  storageUnavailableText,
} from "./storageSettings";
import {
  budgetBounds,
  budgetMegabytes,
  dayBounds,
  initialPolicy,
  quotaOfBudget,
  storageModes,
  usageLine,
} from "./storageValues";

const insideShell = isDesktopShell();

interface StoragePreferencesProps {
  account: string;
  connected: boolean;
}

export function StoragePreferences({ account, connected }: StoragePreferencesProps) {
  const [policy, setPolicy] = useState<CachePolicy>(initialPolicy);
  const [usage, setUsage] = useState<CacheUsage | null>(null);
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!connected || !insideShell) return;
    // Only the answer for the account now shown may land.
    let current = true;
    readStorage(invoke, account).then(
      (read) => {
        if (!current) return;
        setPolicy(read.policy);
        setUsage(read.usage);
      },
      () => current && setMessage(storageUnavailableText),
    );
    return () => {
      current = false;
    };
  }, [account, connected]);

  const savePreferences = async () => {
    setSaving(true);
    try {
      setUsage(await saveStorage(invoke, account, policy));
      setMessage(storageSavedText);
    } catch {
      setMessage(storageSaveFailedText);
    } finally {
      setSaving(false);
    }
  };

  return (
    <section class="storage" aria-label="Local mail storage">
      <h3>Local mail storage</h3>
      <p class="hint">Keep your inbox ready without downloading your entire mailbox.</p>
      <div class="storagefields">
        <label>
          Storage mode
          <select
            value={policy.mode}
            onChange={(event) =>
              setPolicy({ ...policy, mode: (event.currentTarget as HTMLSelectElement).value as CacheMode })
            }
          >
            {storageModes.map(({ mode, label }) => (
              <option value={mode}>{label}</option>
            ))}
          </select>
        </label>
        {policy.mode === "Smart" && (
          <label>
            Recent message window
            <span class="withunit">
              <NumberField
                min={dayBounds.min}
                max={dayBounds.max}
                value={policy.days}
                valueOf={numberOfEntry}
                onValue={(days) => setPolicy({ ...policy, days })}
              />
              days
            </span>
          </label>
        )}
        <label>
          Body cache budget
          <span class="withunit">
            <NumberField
              min={budgetBounds.min}
              max={budgetBounds.max}
              step="any"
              value={policy.quota}
              valueOf={quotaOfBudget}
              shownOf={budgetMegabytes}
              onValue={(quota) => setPolicy({ ...policy, quota })}
            />
            MB
          </span>
        </label>
      </div>
      <p class="hint">
        Opened and pinned mail is protected. Large messages and attachments still require a connection in this
        development build; full offline coverage is not yet available.
      </p>
      {usage && <p class="usage">{usageLine(usage)}</p>}
      <button
        type="button"
        class="secondary"
        disabled={!connected || !insideShell || saving}
        onClick={() => void savePreferences()}
      >
        {saving ? "Saving…" : "Save storage preferences"}
      </button>
      {!connected && <p class="hint">Connect a test account to save storage preferences.</p>}
      <p class="storagestatus" role="status">
        {message}
      </p>
    </section>
  );
}
