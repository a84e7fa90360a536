// The outbox as the dialog holds it: pages of the core's newest-first list,
// and the two actions on a queued entry. After every action, and whenever a
// submission the page started elsewhere ends, the first page is read again,
// since only the core changes an entry's state.

import type { OutboxEntry } from "../records";

/** The page size of `outbox`: a full page means older entries may exist. */
export const outboxPageSize = 50;
/** The bound of the first page: above every id the core can hand out. */
export const firstPageBound = Number.MAX_SAFE_INTEGER;

export const outboxReadFailureText = "Could not read the local outbox. Try refreshing.";

export interface OutboxCommands {
  /** At most 50 entries with ids below `before`, newest first. */
  outbox(before: number): Promise<OutboxEntry[]>;
  submit(id: number): Promise<unknown>;
  discard(id: number): Promise<unknown>;
}

export interface OutboxView {
  entries: OutboxEntry[];
  error: string;
  busy: boolean;
  more: boolean;
}

export const emptyOutboxView: OutboxView = { entries: [], error: "", busy: false, more: false };

export function actionQuestion(entry: OutboxEntry, discard: boolean): string {
  return `${discard ? "Discard the queued message to " : "Submit this queued message to "}${entry.recipient}?`;
}

export class OutboxPages {
  private view: OutboxView = emptyOutboxView;
  /** Reads and actions under way: busy while any runs. */
  private running = 0;
  /** Counts the reads; an answer is kept only while it is the newest read's. */
  private newestRead = 0;

  constructor(
    private readonly commands: OutboxCommands,
    /** Whether there is an outbox to read: connected, inside the desktop shell. */
    private readonly available: () => boolean,
    private readonly confirm: (question: string) => boolean,
    private readonly changed: (view: OutboxView) => void,
  ) {}

  get current(): OutboxView {
    return this.view;
  }

  /** The first page, or with `older` the page after the last entry held. */
  async load(older: boolean): Promise<void> {
    if (!this.available()) return;
    const read = ++this.newestRead;
    const held = this.view.entries;
    const before = older && held.length > 0 ? held[held.length - 1].id : firstPageBound;
    this.begin({ error: "" });
    try {
      const page = await this.commands.outbox(before);
      // A newer read (the first page again after a submission ended) has the last word.
      if (read !== this.newestRead) return;
      const entries = older ? this.view.entries.concat(page) : page;
      this.update({ entries, more: page.length === outboxPageSize });
    } catch {
      if (read === this.newestRead) this.update({ error: outboxReadFailureText });
    } finally {
      this.end();
    }
  }

  async act(entry: OutboxEntry, discard: boolean): Promise<void> {
    if (!this.confirm(actionQuestion(entry, discard))) return;
    this.begin({});
    try {
      await (discard ? this.commands.discard(entry.id) : this.commands.submit(entry.id));
      await this.load(false);
    } catch (failure) {
      await this.load(false);
      this.update({ error: String(failure) });
    } finally {
      this.end();
    }
  }

  private begin(change: Partial<OutboxView>): void {
    this.running += 1;
    this.update({ ...change, busy: true });
  }

  private end(): void {
    this.running -= 1;
    this.update({ busy: this.running > 0 });
  }

  private update(change: Partial<OutboxView>): void {
    this.view = { ...this.view, ...change };
    this.changed(this.view);
  }
}
