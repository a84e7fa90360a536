// The status bar's update button and the update dialog it opens. Inside the
// desktop shell it checks on its own schedule and opens the dialog by
// itself when a version the user has not yet put off is offered.

import { RefreshCw } from "lucide-preact";
import { createPortal } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";
import { isDesktopShell } from "../bridge";
import { coreUpdateBridge } from "./updateBridge";
import { UpdateController } from "./UpdateController";
import { UpdateDialog } from "./UpdateDialog";
import { scheduleUpdateChecks } from "./updateSchedule";
import { opensByItself, updateButtonText } from "./updateView";

const insideShell = isDesktopShell();

interface UpdatePanelProps {
  /** Saves the current draft; finishing an update waits for it. */
  saveDraft(): Promise<unknown>;
}

export function UpdatePanel({ saveDraft }: UpdatePanelProps) {
  const controllerRef = useRef<UpdateController | null>(null);
  controllerRef.current ??= new UpdateController(coreUpdateBridge);
  const controller = controllerRef.current;

  const [state, setState] = useState(controller.state);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dismissedVersion, setDismissedVersion] = useState<string | null>(null);
  // The release this opening of the dialog has shown: a check started
  // meanwhile drops the release from the state until it answers.
  const shownVersion = useRef<string | null>(null);

  useEffect(() => controller.subscribe(setState), [controller]);
  useEffect(() => (insideShell ? scheduleUpdateChecks(() => void controller.check()) : undefined), [controller]);
  useEffect(() => {
    if (opensByItself(state, dismissedVersion)) setDialogOpen(true);
  }, [state, dismissedVersion]);
  useEffect(() => {
    if (dialogOpen && state.release) shownVersion.current = state.release.version;
  }, [dialogOpen, state]);

  const openDialog = () => {
    setDialogOpen(true);
    if (insideShell) void controller.check();
  };
  const closeDialog = () => {
    // Closed while a check runs, the version this dialog showed is put off all
    // the same; when it showed none, the version put off before stays put off.
    const shown = controller.state.release?.version ?? shownVersion.current;
    if (shown !== null) setDismissedVersion(shown);
    shownVersion.current = null;
    setDialogOpen(false);
  };

  return (
    <>
      <button type="button" class="updatebutton" onClick={openDialog}>
        <RefreshCw size={12} aria-hidden="true" />
        {updateButtonText(state)}
      </button>
      {dialogOpen &&
        createPortal(
          <UpdateDialog
            state={state}
            insideShell={insideShell}
            onClose={closeDialog}
            onCheck={() => void controller.check()}
            onApprove={() => void controller.approve()}
            onFinish={() => void controller.finish(saveDraft)}
          />,
          document.body,
        )}
    </>
  );
}
