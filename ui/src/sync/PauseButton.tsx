interface PauseButtonProps {
  paused: boolean;
  onPause(): void;
  onResume(): void;
}

/** "Pause sync" or, while paused, "Resume sync". */
export function PauseButton({ paused, onPause, onResume }: PauseButtonProps) {
  return (
    <button type="button" class="secondary" onClick={paused ? onResume : onPause}>
      {paused ? "Resume sync" : "Pause sync"}
    </button>
  );
}
