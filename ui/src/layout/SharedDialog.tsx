// The one dialog frame that compose and settings share: opening one closes
// the other. Its status line always shows the page's status message.

import type { ComponentChildren } from "preact";
import { ModalHeading } from "./ModalHeading";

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
        <ModalHeading title={title} closeLabel="Close dialog" onClose={onClose} />
        <div class="modalbody">{children}</div>
        <p class="modalstatus" role="status">
          {statusMessage}
        </p>
      </div>
    </div>
  );
}
