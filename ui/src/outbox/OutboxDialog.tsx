// The outbox dialog: what the account has queued and submitted, newest
// first, with a way to submit or discard a queued message. Everything it
// holds is read afresh each time it opens.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, isDesktopShell } from "../bridge";
import { ModalHeading } from "../layout/ModalHeading";
import type { OutboxEntry } from "../records";
import { outboxStateLabels } from "./outboxLabels";
import { emptyOutboxView, OutboxPages, type OutboxCommands } from "./outboxPages";

const bridgeCommands: OutboxCommands = {
  outbox: (before) => invoke<OutboxEntry[]>("outbox", { before }),
  submit: (id) => invoke("submit_queued", { id }),
  discard: (id) => invoke("discard_queued", { id }),
};

interface OutboxDialogProps {
  connected: boolean;
  /** Counts the submissions the page started that have ended: each end reads the first page again. */
  submissionsEnded?: number;
  onClose(): void;
  /** Where the entries come from; the core's commands unless a test says otherwise. */
  commands?: OutboxCommands;
  /** Whether the page runs inside the desktop shell. */
  desktop?: boolean;
}

export function OutboxDialog({
  connected,
  submissionsEnded = 0,
  onClose,
  commands = bridgeCommands,
  desktop = isDesktopShell(),
}: OutboxDialogProps) {
  const [view, setView] = useState(emptyOutboxView);
  const available = connected && desktop;
  const availableNow = useRef(available);
  availableNow.current = available;
  const pages = useRef<OutboxPages | null>(null);
  pages.current ??= new OutboxPages(
    commands,
    () => availableNow.current,
    (question) => window.confirm(question),
    setView,
  );

  useEffect(() => {
    void pages.current?.load(false);
  }, [connected, submissionsEnded]);

  const { entries, error, busy, more } = view;
  return (
    <div class="overlay">
      <div class="modal outboxdialog" role="dialog" aria-modal="true" aria-label="Outbox">
        <ModalHeading title="Outbox" closeLabel="Close outbox" onClose={onClose} />
        <div class="modalbody">
          <p class="outboxnote">
            Submission history stored on this device. Server acceptance does not confirm delivery to the recipient.
          </p>
          {!available ? (
            <p class="outboxempty">Connect an account in the desktop app to review submissions.</p>
          ) : (
            <>
              <button type="button" class="secondary" disabled={busy} onClick={() => void pages.current?.load(false)}>
                Refresh outbox
              </button>
              {!busy && entries.length === 0 && error === "" && (
                <p class="outboxempty">No submissions for this account.</p>
              )}
              <ul class="outboxlist">
                {entries.map((entry) => (
                  <li key={entry.id} class="outboxentry">
                    <strong>{entry.subject === "" ? "(No subject)" : entry.subject}</strong>
                    <span class="recipient">{entry.recipient}</span>
                    <span class="state">{outboxStateLabels[entry.state]}</span>
                    {entry.state === "queued" && (
                      <span class="outboxactions">
                        <button
                          type="button"
                          class="primary"
                          disabled={busy}
                          onClick={() => void pages.current?.act(entry, false)}
                        >
                          Review & submit
                        </button>
                        <button
                          type="button"
                          class="secondary"
                          disabled={busy}
                          onClick={() => void pages.current?.act(entry, true)}
                        >
                          Discard queued message
                        </button>
                      </span>
                    )}
                  </li>
                ))}
              </ul>
              {more && (
                <button type="button" class="loadolder" disabled={busy} onClick={() => void pages.current?.load(true)}>
                  Load older submissions
                </button>
              )}
            </>
          )}
        </div>
        <p class="modalstatus" role="status">
          {busy ? "Reading local outbox…" : error}
        </p>
      </div>
    </div>
  );
}
