// The compose form inside the shared dialog. Every keystroke replaces the
// draft; while a message is being queued or submitted nothing can be edited.

import { useEffect, useRef } from "preact/hooks";
import { isDesktopShell } from "../bridge";
import type { Outgoing } from "../records";
import { usePage, usePageState } from "../state/pageContext";

const insideShell = isDesktopShell();

export function ComposeForm() {
  const { store, flows } = usePage();
  const draft = usePageState((state) => state.draft);
  const isSubmitting = usePageState((state) => state.isSubmitting);
  const accountEmail = usePageState((state) => (state.isConnected ? state.accountFields.email : null));
  const recipient = useRef<HTMLInputElement>(null);
  // Focused when the dialog opens, as the form's first field to fill.
  useEffect(() => recipient.current?.focus(), []);
  const edit = (field: keyof Outgoing) => (event: Event) =>
    store.update({
      draft: { ...draft, [field]: (event.currentTarget as HTMLInputElement | HTMLTextAreaElement).value },
    });
  return (
    <form
      class="composeform"
      onSubmit={(event) => {
        // The page sends through the core, never by submitting the form.
        event.preventDefault();
        void flows.reviewAndSend();
      }}
    >
      <p class="composefrom">
        From: <span>{accountEmail ?? "Demo · connect a test account to send"}</span>
      </p>
      <label class="field">
        <span>To</span>
        <input ref={recipient} type="email" required disabled={isSubmitting} value={draft.to} onInput={edit("to")} />
      </label>
      <label class="field">
        <span>Subject</span>
        <input type="text" required disabled={isSubmitting} value={draft.subject} onInput={edit("subject")} />
      </label>
      <textarea
        class="composebody"
        aria-label="Message body"
        placeholder="Make it thoughtful."
        disabled={isSubmitting}
        value={draft.body}
        onInput={edit("body")}
      />
      <div class="composeactions">
        <button type="button" class="secondary" disabled={isSubmitting} onClick={() => void flows.queueForLater()}>
          Queue for later
        </button>
        <button type="submit" class="primary" disabled={isSubmitting}>
          {isSubmitting ? "Submitting…" : "Review & send"}
        </button>
        <span class="composenote">
          Plain text · {insideShell ? "Encrypted draft autosave" : "Demo draft in memory"}
        </span>
      </div>
    </form>
  );
}
