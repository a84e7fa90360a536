// The page's only way to the core: the desktop shell's bridge, when the page
// runs inside it. In a plain browser none of this is present and the page
// stays on demo data.

/** What the shell's document-start script puts on the global object. */
interface HostChannel {
  toJSON(): unknown;
}

interface HostBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  Channel: new (onMessage: (message: unknown) => void) => HostChannel;
}

declare global {
  interface Window {
    __tavrinHost?: HostBridge;
  }
}

function host(): HostBridge | undefined {
  const candidate = window.__tavrinHost;
  return candidate && typeof candidate.invoke === "function" ? candidate : undefined;
}

// The shell sets its marker before any page script runs, so the setting is
// decided once, as the page starts; it cannot change while the page lives.
const insideShell = host() !== undefined;

export function isDesktopShell(): boolean {
  return insideShell;
}

/**
 * Calls a command of the core. Resolves with its JSON result; rejects with
 * the command's one error text (always a string).
 */
export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = host();
  if (!bridge) {
    throw "Commands need the desktop application.";
  }
  try {
    return (await bridge.invoke(command, args)) as T;
  } catch (error) {
    throw typeof error === "string" ? error : String(error);
  }
}

/**
 * A per-call message channel: pass it as an argument; its messages arrive in
 * the order the core sent them, all before the call's answer.
 */
export class Channel<T> {
  private readonly handle: HostChannel;

  constructor(onMessage: (message: T) => void) {
    const bridge = host();
    if (!bridge) {
      throw new Error("Channels need the desktop application.");
    }
    this.handle = new bridge.Channel((message) => onMessage(message as T));
  }

  // What travels in the arguments: the shell's own token for the channel
  // (JSON.stringify does not call toJSON again on what toJSON returns).
  toJSON(): unknown {
    return this.handle.toJSON();
  }
}
