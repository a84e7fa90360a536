// The outbox dialog: its paging over the core's newest-first list, the
// actions on a queued entry, and what it shows for each state.

import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, test, vi } from "vitest";
import { OutboxDialog } from "../../src/outbox/OutboxDialog";
import { outboxStateLabels } from "../../src/outbox/outboxLabels";
import { OutboxPages, type OutboxCommands, type OutboxView } from "../../src/outbox/outboxPages";
import type { OutboxEntry, OutboxState } from "../../src/records";

const entry = (id: number, fields: Partial<OutboxEntry> = {}): OutboxEntry => ({
  id,
  recipient: `r${id}@example.com`,
  subject: `Subject ${id}`,
  state: "sent",
  ...fields,
});

/** Ids from `top` down, `count` of them. */
const page = (top: number, count: number) => Array.from({ length: count }, (_, n) => entry(top - n));

/** A core that answers `outbox` from the given pages in turn and records every call. */
function scriptedOutbox(pages: OutboxEntry[][], action: () => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: string[] = [];
  const commands: OutboxCommands = {
    outbox: (before) => {
      calls.push(`outbox ${before}`);
      const next = pages.shift();
      return next ? Promise.resolve(next) : Promise.reject("Local storage is unavailable.");
    },
    submit: (id) => {
      calls.push(`submit ${id}`);
      return action();
    },
    discard: (id) => {
      calls.push(`discard ${id}`);
      return action();
    },
  };
  return { calls, commands };
}

function pagesOver(commands: OutboxCommands, confirmAnswer = true, available = true) {
  const views: OutboxView[] = [];
  const questions: string[] = [];
  const pages = new OutboxPages(
    commands,
    () => available,
    (question) => {
      questions.push(question);
      return confirmAnswer;
    },
    (view) => views.push(view),
  );
  return { pages, views, questions };
}

describe("outbox paging", () => {
  test("a full page offers older ones from the id of its last entry; a final full page then an empty one", async () => {
    const { calls, commands } = scriptedOutbox([page(120, 50), page(70, 50), []]);
    const { pages } = pagesOver(commands);
    await pages.load(false);
    expect(pages.current.more).toBe(true);
    await pages.load(true);
    expect(pages.current.more).toBe(true);
    expect(pages.current.entries.map((e) => e.id)).toEqual(page(120, 100).map((e) => e.id));
    await pages.load(true);
    expect(pages.current).toMatchObject({ more: false, busy: false, error: "" });
    expect(pages.current.entries).toHaveLength(100);
    expect(calls).toEqual(["outbox 9007199254740991", "outbox 71", "outbox 21"]);
  });

  test("49 entries offer nothing older", async () => {
    const { commands } = scriptedOutbox([page(49, 49)]);
    const { pages } = pagesOver(commands);
    await pages.load(false);
    expect(pages.current.more).toBe(false);
  });

  test("a failed read keeps the entries held and says so", async () => {
    const { commands } = scriptedOutbox([page(3, 3)]);
    const { pages } = pagesOver(commands);
    await pages.load(false);
    await pages.load(false);
    expect(pages.current).toMatchObject({ error: "Could not read the local outbox. Try refreshing.", busy: false });
    expect(pages.current.entries).toHaveLength(3);
  });

  test("without a connected account in the desktop shell nothing is read", async () => {
    const { calls, commands } = scriptedOutbox([page(3, 3)]);
    const { pages } = pagesOver(commands, true, false);
    await pages.load(false);
    expect(calls).toEqual([]);
  });
});

describe("reads that overlap", () => {
  /** A core whose every call waits for the test to answer it. */
  function heldOutbox() {
    const reads: ((entries: OutboxEntry[]) => void)[] = [];
    const submits: ((value: unknown) => void)[] = [];
    const commands: OutboxCommands = {
      outbox: () => new Promise((resolve) => reads.push(resolve)),
      submit: () => new Promise((resolve) => submits.push(resolve)),
      discard: () => new Promise((resolve) => submits.push(resolve)),
    };
    return { reads, submits, commands };
  }

  test("the newest read has the last word: an older page answering late is dropped", async () => {
    const { reads, commands } = heldOutbox();
    const { pages } = pagesOver(commands);
    const older = pages.load(false);
    const newer = pages.load(false);
    reads[1]([entry(9, { state: "failed" })]);
    await newer;
    reads[0]([entry(9, { state: "queued" })]);
    await older;
    expect(pages.current).toMatchObject({ busy: false, entries: [entry(9, { state: "failed" })] });
  });

  test("a read that ends during a submission leaves the dialog busy until the submission ends", async () => {
    const { reads, submits, commands } = heldOutbox();
    const { pages } = pagesOver(commands);
    const acting = pages.act(entry(9, { state: "queued" }), false);
    const reading = pages.load(false);
    reads[0]([entry(9, { state: "submitting" })]);
    await reading;
    expect(pages.current.busy).toBe(true);
    submits[0](null);
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    reads[1]([entry(9, { state: "sent" })]);
    await acting;
    expect(pages.current).toMatchObject({ busy: false, entries: [entry(9, { state: "sent" })] });
  });
});

describe("outbox actions", () => {
  test.each([
    [false, "Submit this queued message to r9@example.com?", "submit 9"],
    [true, "Discard the queued message to r9@example.com?", "discard 9"],
  ])("discard %s asks %j, acts, and reads the first page again", async (discard, question, call) => {
    const { calls, commands } = scriptedOutbox([[entry(9, { state: "sent" })]]);
    const { pages, questions } = pagesOver(commands);
    await pages.act(entry(9, { state: "queued" }), discard);
    expect(questions).toEqual([question]);
    expect(calls).toEqual([call, "outbox 9007199254740991"]);
    expect(pages.current.entries).toEqual([entry(9, { state: "sent" })]);
  });

  test("declining either question calls nothing", async () => {
    const { calls, commands } = scriptedOutbox([]);
    const { pages, views } = pagesOver(commands, false);
    await pages.act(entry(9, { state: "queued" }), false);
    await pages.act(entry(9, { state: "queued" }), true);
    expect(calls).toEqual([]);
    expect(views).toEqual([]);
  });

  test("busy for the whole submission; a refusal shows the core's text after the list is read again", async () => {
    let refuse: (text: string) => void = () => undefined;
    const { calls, commands } = scriptedOutbox(
      [[entry(9, { state: "failed" })]],
      () => new Promise((_, reject) => (refuse = reject)),
    );
    const { pages } = pagesOver(commands);
    const acting = pages.act(entry(9, { state: "queued" }), false);
    expect(pages.current.busy).toBe(true);
    refuse("The mail server rejected this submission. Review account and recipient settings.");
    await acting;
    expect(calls).toEqual(["submit 9", "outbox 9007199254740991"]);
    expect(pages.current).toMatchObject({
      busy: false,
      error: "The mail server rejected this submission. Review account and recipient settings.",
      entries: [entry(9, { state: "failed" })],
    });
  });
});

describe("the outbox dialog", () => {
  afterEach(() => render(null, document.body));

  const shown = async (entries: OutboxEntry[], connected = true, desktop = true) => {
    const { calls, commands } = scriptedOutbox([entries]);
    await act(async () => {
      render(
        <OutboxDialog connected={connected} desktop={desktop} onClose={() => undefined} commands={commands} />,
        document.body,
      );
    });
    await act(() => Promise.resolve());
    const rows = [...document.querySelectorAll(".outboxentry")].map((item) => ({
      subject: item.querySelector("strong")?.textContent,
      state: item.querySelector(".state")?.textContent,
      buttons: [...item.querySelectorAll("button")].map((button) => button.textContent),
    }));
    return { rows, calls };
  };

  test("each state shows its label; only queued entries offer the two actions; no subject shows as such", async () => {
    const states: OutboxState[] = ["queued", "submitting", "sent", "uncertain", "failed"];
    const { rows } = await shown(states.map((state, n) => entry(10 - n, { state, subject: n === 0 ? "" : `S${n}` })));
    expect(rows).toEqual(
      states.map((state, n) => ({
        subject: n === 0 ? "(No subject)" : `S${n}`,
        state: outboxStateLabels[state],
        buttons: state === "queued" ? ["Review & submit", "Discard queued message"] : [],
      })),
    );
    expect(document.querySelector(".loadolder")).toBeNull();
    expect(document.querySelector('[role="dialog"]')?.getAttribute("aria-label")).toBe("Outbox");
  });

  test("an empty outbox says so", async () => {
    await shown([]);
    expect(document.querySelector(".outboxempty")?.textContent).toBe("No submissions for this account.");
  });

  test.each([
    ["not connected", false, true],
    ["outside the desktop shell", true, false],
  ])("%s: only the way to connect, and nothing is read", async (_, connected, desktop) => {
    const { rows, calls } = await shown([entry(1)], connected, desktop);
    expect(rows).toEqual([]);
    expect(calls).toEqual([]);
    expect(document.querySelector(".outboxempty")?.textContent).toBe(
      "Connect an account in the desktop app to review submissions.",
    );
    expect(document.querySelector(".modalbody button")).toBeNull();
  });
});
