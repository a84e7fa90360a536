// The update dialog: what is installed and offered, where the flow stands,
// and the one next step. Above every other dialog. Release notes and every
// other text are drawn as plain text.

import { Download, Shield, X } from "lucide-preact";
import { appVersion } from "../version";
import type { UpdateState } from "./UpdateController";
import { downloadPercentage, downloadProgressText, releaseLine, updateHeading } from "./updateView";

interface UpdateDialogProps {
  state: UpdateState;
  insideShell: boolean;
  onClose(): void;
  onCheck(): void;
  onApprove(): void;
  onFinish(): void;
}

export function UpdateDialog({ state, insideShell, onClose, onCheck, onApprove, onFinish }: UpdateDialogProps) {
  const { phase, release } = state;
  const installing = phase === "installing";
  return (
    <div class="overlay updateoverlay">
      <div class="modal updatedialog" role="dialog" aria-modal="true" aria-label="Application updates">
        <div class="modalheading">
          <h2>{updateHeading(state)}</h2>
          <button
            type="button"
            class="iconbutton"
            aria-label="Close update dialog"
            disabled={installing}
            onClick={onClose}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div class="modalbody updatebody">
          <p class="versions">
            <span class="downloadbadge" aria-hidden="true">
              <Download size={14} />
            </span>
            Installed v{appVersion}
            {release && ` → v${release.version}`}
          </p>
          {insideShell ? (
            <PhaseContent state={state} onCheck={onCheck} onApprove={onApprove} onFinish={onFinish} onClose={onClose} />
          ) : (
            <p>
              Automatic updates are available in the desktop application. This browser preview does not download or
              install software.
            </p>
          )}
        </div>
        <p class="updatefooter">
          <Shield size={13} aria-hidden="true" /> Signed packages · no mailbox data in update requests
        </p>
      </div>
    </div>
  );
}

type PhaseContentProps = Omit<UpdateDialogProps, "insideShell">;

function PhaseContent({ state, onCheck, onApprove, onFinish, onClose }: PhaseContentProps) {
  const { phase, release } = state;
  if (phase === "unconfigured") {
    return (
      <p>
        The update server has not been configured for this development build. Automatic checks will become available
        once the server URL and signing public key are supplied.
      </p>
    );
  }
  if (phase === "checking") return <p role="status">Checking the update server…</p>;
  if (phase === "idle") return <p>You’re using the latest version available from your configured server.</p>;

  const percentage = downloadPercentage(state);
  return (
    <>
      <p>{releaseLine(state)}</p>
      {release?.notes && <pre class="releasenotes">{release.notes}</pre>}
      {phase === "downloading" && (
        <div class="downloadprogress">
          <progress max={100} value={percentage ?? undefined} />
          <span>{downloadProgressText(state)}</span>
        </div>
      )}
      {state.error && (
        <p class="updateerror" role="alert">
          {state.error}
        </p>
      )}
      <div class="updateactions">
        {phase === "ready" ? (
          <button type="button" class="primary" onClick={onFinish}>
            Finish update &amp; restart
          </button>
        ) : (phase === "available" || phase === "error") && release ? (
          <button type="button" class="primary" onClick={onApprove}>
            Approve &amp; update in background
          </button>
        ) : phase === "error" ? (
          <button type="button" class="primary" onClick={onCheck}>
            Try again
          </button>
        ) : null}
        {phase !== "installing" && (
          <button type="button" class="secondary" onClick={onClose}>
            {phase === "downloading" ? "Continue working" : "Later"}
          </button>
        )}
      </div>
    </>
  );
}
