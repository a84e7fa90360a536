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

  useEffect(() => controller.subscribe(setState), [controller]);
  useEffect(() => (insideShell ? scheduleUpdateChecks(() => void controller.check()) : undefined), [controller]);
  useEffect(() => {
    if (opensByItself(state, dismissedVersion)) setDialogOpen(true);
  }, [state, dismissedVersion]);

  const openDialog = () => {
    setDialogOpen(true);
    if (insideShell) void controller.check();
  };
  const closeDialog = () => {
    // While no release is known (a check is running) the version put off before stays put off.
    const shown = controller.state.release?.version;
    if (shown !== undefined) setDismissedVersion(shown);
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
