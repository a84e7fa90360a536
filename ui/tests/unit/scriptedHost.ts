// Stands where the desktop shell's bridge stands, so the page believes it
// runs inside the shell. Every call waits until the test answers it.
//
// The page decides once, as its modules load, whether it runs inside the
// shell: install this first, then import the page's modules dynamically.

export interface ScriptedCall {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(text: string): void;
}

export interface ScriptedHost {
  calls: ScriptedCall[];
  /** The receivers of every channel the page made, oldest first. */
  channels: ((message: unknown) => void)[];
  /** The calls of one command, oldest first. */
  callsOf(command: string): ScriptedCall[];
  /** The newest call of `command`; fails the test when there is none. */
  last(command: string): ScriptedCall;
}

export function installScriptedHost(): ScriptedHost {
  const calls: ScriptedCall[] = [];
  const channels: ((message: unknown) => void)[] = [];
  window.__tavrinHost = {
    invoke(command: string, args: Record<string, unknown>) {
      return new Promise((resolve, reject) => calls.push({ command, args, resolve, reject }));
    },
    Channel: class {
      private readonly token: number;
      constructor(onMessage: (message: unknown) => void) {
        this.token = channels.push(onMessage);
      }
      toJSON() {
        return { channel: this.token };
      }
    },
  };
  const callsOf = (command: string) => calls.filter((call) => call.command === command);
  return {
    calls,
    channels,
    callsOf,
    last(command) {
      const found = callsOf(command).at(-1);
      if (!found) throw new Error(`${command} was not called`);
      return found;
    },
  };
}

/** Lets every promise that can settle now settle, and the page redraw. */
export async function settle(): Promise<void> {
  for (let round = 0; round < 5; round++) await Promise.resolve();
}
