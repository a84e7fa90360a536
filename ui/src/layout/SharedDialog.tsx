// The one dialog frame that compose and settings share: opening one closes
// the other. Its status line always shows the page's status message.

import type { ComponentChildren } from "preact";
import { usePage, usePageState } from "../state/pageContext";
import type { Modal } from "../state/pageState";
import { ModalHeading } from "./ModalHeading";

export const modalTitles: Record<Modal, string> = {
  compose: "New message",
  settings: "Workspace settings",
};

export function SharedDialog({ children }: { children?: ComponentChildren }) {
  const { store } = usePage();
  const modal = usePageState((state) => state.openModal);
  const statusMessage = usePageState((state) => state.statusMessage);
  if (modal === null) return null;
  const title = modalTitles[modal];
  return (
    <div class="overlay">
      <div class="modal" role="dialog" aria-modal="true" aria-label={title}>
        <ModalHeading title={title} closeLabel="Close dialog" onClose={() => store.update({ openModal: null })} />
        <div class="modalbody">{children}</div>
        <p class="modalstatus" role="status">
          {statusMessage}
        </p>
      </div>
    </div>
  );
}
