// A number field that keeps what the user types ("2." on the way to "2.5")
// and shows a new value from outside only when it differs from what the
// typed text stands for.

import { useState } from "preact/hooks";

interface NumberFieldProps {
  /** The value the field edits. */
  value: number;
  /** The value an entered text stands for. */
  valueOf(entered: string): number;
  /** The number shown for a value; the value itself unless given. */
  shownOf?(value: number): number;
  onValue(value: number): void;
  min: number;
  max: number;
  step?: "any";
}

export function NumberField({ value, valueOf, shownOf = (same) => same, onValue, min, max, step }: NumberFieldProps) {
  const [typed, setTyped] = useState(() => String(shownOf(value)));
  const shown = valueOf(typed) === value ? typed : String(shownOf(value));
  return (
    <input
      type="number"
      required
      min={min}
      max={max}
      step={step}
      value={shown}
      onInput={(event) => {
        const entered = (event.currentTarget as HTMLInputElement).value;
        setTyped(entered);
        onValue(valueOf(entered));
      }}
    />
  );
}
