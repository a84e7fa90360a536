// The one dialog frame that compose and settings share: opening one closes
// the other. Its status line always shows the page's status message.

import { X } from "lucide-preact";
import type { ComponentChildren } from "preact";

export type Modal = "compose" | "settings";

export const modalTitles: Record<Modal, string> = {
  compose: "New message",
  settings: "Workspace settings",
};

interface SharedDialogProps {
  modal: Modal;
  statusMessage: string;
  onClose(): void;
  children?: ComponentChildren;
}

export function SharedDialog({ modal, statusMessage, onClose, children }: SharedDialogProps) {
  const title = modalTitles[modal];
  return (
    <div class="overlay">
      <div class="modal" role="dialog" aria-modal="true" aria-label={title}>
        <div class="modalheading">
          <h2>{title}</h2>
          <button type="button" class="iconbutton" aria-label="Close dialog" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div class="modalbody">{children}</div>
        <p class="modalstatus" role="status">
          {statusMessage}
        </p>
      </div>
    </div>
  );
}
