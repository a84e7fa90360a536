import { X } from "lucide-preact";

interface ModalHeadingProps {
  title: string;
  /** The accessible label of the close button. */
  closeLabel: string;
  onClose(): void;
}

/** A dialog's heading with its close button. */
export function ModalHeading({ title, closeLabel, onClose }: ModalHeadingProps) {
  return (
    <div class="modalheading">
      <h2>{title}</h2>
      <button type="button" class="iconbutton" aria-label={closeLabel} onClick={onClose}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
