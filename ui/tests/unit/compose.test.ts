// Reply and forward drafts, the recipient check, the draft autosave and the
// send flow with its undo, against a scripted core on fake timers.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { composeTexts } from "../../src/compose/composeTexts";
import { autosaveWaitMs, DraftSaves } from "../../src/compose/draftSaves";
import { isValidRecipient } from "../../src/compose/recipient";
import { SendFlow, type SendTarget } from "../../src/compose/sendFlow";
import { forwardDraft, replyDraft } from "../../src/reader/replyForward";
import { emptyDraft, type Outgoing } from "../../src/records";
import { header } from "./header";

describe("reply and forward", () => {
  test.each([
    ["Mira Castell <mira@example.com>", "Lunch", "mira@example.com", "Re: Lunch"],
    ["plain@example.com", "Lunch", "plain@example.com", "Re: Lunch"],
    ['"Doe, Jane" <jane@example.com>', "Re: Lunch", "jane@example.com", "Re: Re: Lunch"],
    ["Odd <a@example.com> <b@example.com>", "", "a@example.com> <b@example.com", "Re: "],
    ["Broken > name <", "x", "Broken > name <", "Re: x"],
  ])("a reply to %j about %j goes to %j as %j with an empty body", (from, subject, to, replySubject) => {
    expect(replyDraft(header(1, { from, subject }))).toEqual({ to, subject: replySubject, body: "" });
  });

  test("a forward has no recipient and the shown body below the forwarded-message line", () => {
    expect(forwardDraft(header(1, { subject: "Plans" }), "Line one\nLine two")).toEqual({
      to: "",
      subject: "Fwd: Plans",
      body: "\n\n---------- Forwarded message ----------\nLine one\nLine two",
    });
  });
});

describe("the recipient check", () => {
  test.each([
    ["a@example.com", true],
    ["  a.b+tag@mail.example.co  ", true],
    ["a@localhost", false],
    ["a@example.", false],
    ["Jane <jane@example.com>", false],
    ["<jane@example.com>", false],
    ["a@example.com, b@example.com", false],
    ["a@example.com;b@example.com", false],
    ["a b@example.com", false],
    ["a@@example.com", false],
    ["", false],
  ])("%j is %s", (text, valid) => {
    expect(isValidRecipient(text)).toBe(valid);
  });
});

const draftOf = (to: string, subject = "Hello", body = ""): Outgoing => ({ to, subject, body });

interface Deferred<T> {
  resolve(value: T): void;
  reject(text: string): void;
}

/** A core whose answers the test releases one by one, and the page state the flow writes. */
function scriptedPage(connected = true) {
  const saves: { draft: Outgoing; answer: Deferred<null> }[] = [];
  const queues: { draft: Outgoing; answer: Deferred<number> }[] = [];
  const submits: { id: number; answer: Deferred<null> }[] = [];
  const undos: { id: number; answer: Deferred<Outgoing> }[] = [];
  const page = {
    draft: draftOf("jane@example.com"),
    composeOpen: true,
    submitting: false,
    pendingUndo: null as number | null,
    undoing: false,
    statuses: [] as string[],
    questions: [] as string[],
    confirmAnswer: true,
  };
  const pending = <T>(push: (answer: Deferred<T>) => void) =>
    new Promise<T>((resolve, reject) => push({ resolve, reject }));
  const draftSaves = new DraftSaves({
    save: (draft) => pending<null>((answer) => saves.push({ draft, answer })),
    status: (text) => page.statuses.push(text),
  });
  const target: SendTarget = {
    isConnected: () => connected,
    accountEmail: () => "me@example.com",
    confirm: (question) => {
      page.questions.push(question);
      return page.confirmAnswer;
    },
    draft: () => page.draft,
    queueMessage: (draft) => pending<number>((answer) => queues.push({ draft, answer })),
    submitQueued: (id) => pending<null>((answer) => submits.push({ id, answer })),
    undoQueued: (id) => pending<Outgoing>((answer) => undos.push({ id, answer })),
    setDraft: (draft) => (page.draft = draft),
    setComposeOpen: (open) => (page.composeOpen = open),
    setSubmitting: (submitting) => (page.submitting = submitting),
    setPendingUndo: (id) => (page.pendingUndo = id),
    setUndoing: (undoing) => (page.undoing = undoing),
    submissionEnded: () => undefined,
    status: (text) => page.statuses.push(text),
  };
  const flow = new SendFlow(target, draftSaves);
  return { page, flow, draftSaves, saves, queues, submits, undos };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the draft autosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test("typing without pause saves nothing until 500 ms after the last change, then the draft as it was then", async () => {
    const { draftSaves, saves } = scriptedPage();
    for (const to of ["j", "ja", "jan"]) {
      draftSaves.restart(draftOf(to));
      await vi.advanceTimersByTimeAsync(autosaveWaitMs - 1);
    }
    expect(saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves.map((save) => save.draft.to)).toEqual(["jan"]);
  });

  test("closing compose within the wait saves nothing", async () => {
    const { draftSaves, saves } = scriptedPage();
    draftSaves.restart(draftOf("jane"));
    draftSaves.cancel();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(saves).toHaveLength(0);
  });

  test("saves never overlap, run in order, and a failed one is reported without stopping the next", async () => {
    const { draftSaves, saves, page } = scriptedPage();
    draftSaves.restart(draftOf("first"));
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    draftSaves.restart(draftOf("second"));
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    expect(saves.map((save) => save.draft.to)).toEqual(["first"]);
    saves[0].answer.reject("Local storage is unavailable. Unlock your OS credential store and retry.");
    await settle();
    expect(saves.map((save) => save.draft.to)).toEqual(["first", "second"]);
    expect(page.statuses).toEqual([composeTexts.draftNotSaved]);
  });

  test("queueing waits for the save in progress, and a wait that ends meanwhile saves nothing", async () => {
    const { flow, draftSaves, saves, queues } = scriptedPage();
    draftSaves.restart(draftOf("jane@example.com", "Draft"));
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    const queued = flow.queueForLater(draftOf("jane@example.com", "Final"));
    draftSaves.restart(draftOf("jane@example.com", "Late"));
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    expect(queues).toHaveLength(0);
    saves[0].answer.resolve(null);
    await settle();
    expect(queues.map((queue) => queue.draft.subject)).toEqual(["Final"]);
    queues[0].answer.resolve(7);
    await queued;
    expect(saves.map((save) => save.draft.subject)).toEqual(["Draft"]);
  });

  test("saving now waits for the save in progress, replaces a wait still running, and tells its own outcome", async () => {
    const { draftSaves, saves, page } = scriptedPage();
    draftSaves.restart(draftOf("older"));
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    draftSaves.restart(draftOf("waiting"));
    let outcome = "";
    const now = draftSaves.saveNow(draftOf("now")).then(
      () => (outcome = "saved"),
      (text) => (outcome = `failed: ${text}`),
    );
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    expect(saves.map((save) => save.draft.to)).toEqual(["older"]);
    saves[0].answer.resolve(null);
    await settle();
    expect(saves.map((save) => save.draft.to)).toEqual(["older", "now"]);
    saves[1].answer.reject("Local storage is unavailable. Unlock your OS credential store and retry.");
    await now;
    expect(outcome).toBe("failed: Local storage is unavailable. Unlock your OS credential store and retry.");
    // The caller reports its own failure; later saves still run.
    expect(page.statuses).toEqual([]);
    draftSaves.restart(draftOf("later"));
    await vi.advanceTimersByTimeAsync(autosaveWaitMs);
    expect(saves.map((save) => save.draft.to)).toEqual(["older", "now", "later"]);
  });
});

describe("queue for later", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test.each([
    ["not connected", false, "jane@example.com"],
    ["an invalid recipient", true, "Jane <jane@example.com>"],
  ])("%s: refused with nothing queued", async (_, connected, to) => {
    const { flow, page, queues } = scriptedPage(connected);
    await flow.queueForLater(draftOf(to));
    expect(page.statuses).toEqual([composeTexts.queueRefused]);
    expect(queues).toHaveLength(0);
  });

  test("an empty subject queues; success empties the draft and closes compose", async () => {
    const { flow, page, queues } = scriptedPage();
    const queued = flow.queueForLater(draftOf("jane@example.com", ""));
    expect(page.submitting).toBe(true);
    await settle();
    queues[0].answer.resolve(3);
    await queued;
    expect(page).toMatchObject({ draft: emptyDraft, composeOpen: false, submitting: false });
    expect(page.statuses).toEqual([composeTexts.queued]);
  });

  test("a refused queue keeps compose open with the draft and shows the core's text", async () => {
    const { flow, page, queues } = scriptedPage();
    const draft = page.draft;
    const queued = flow.queueForLater(draft);
    await settle();
    queues[0].answer.reject("Invalid message or account configuration.");
    await queued;
    expect(page).toMatchObject({ draft, composeOpen: true, submitting: false });
    expect(page.statuses).toEqual(["Invalid message or account configuration."]);
  });
});

describe("review and send", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function queuedSend(page: ReturnType<typeof scriptedPage>, id = 41) {
    const sent = page.flow.reviewAndSend(page.page.draft);
    await settle();
    page.queues[0].answer.resolve(id);
    await settle();
    // Wrapped, or awaiting the helper would wait for the whole send.
    return { sent };
  }

  test.each([
    ["an invalid recipient", true, "jane@localhost", composeTexts.invalidRecipient],
    ["no connection", false, "jane@example.com", composeTexts.notConnected],
  ])("%s: stopped before the question", async (_, connected, to, text) => {
    const { flow, page, queues } = scriptedPage(connected);
    await flow.reviewAndSend(draftOf(to));
    expect(page.statuses).toEqual([text]);
    expect(page.questions).toEqual([]);
    expect(queues).toHaveLength(0);
  });

  test("declining the question changes nothing", async () => {
    const { flow, page, queues } = scriptedPage();
    page.confirmAnswer = false;
    const draft = page.draft;
    await flow.reviewAndSend(draft);
    expect(page.questions).toEqual(["Send this message to jane@example.com through me@example.com?"]);
    expect(page).toMatchObject({ draft, composeOpen: true, submitting: false, statuses: [] });
    expect(queues).toHaveLength(0);
  });

  test("accepted: queued with the undo window, then the provider's acceptance", async () => {
    const scripted = scriptedPage();
    const { page, submits } = scripted;
    const { sent } = await queuedSend(scripted);
    expect(page).toMatchObject({ draft: emptyDraft, composeOpen: false, submitting: true, pendingUndo: 41 });
    expect(page.statuses).toEqual([composeTexts.sending]);
    expect(submits.map((submit) => submit.id)).toEqual([41]);
    submits[0].answer.resolve(null);
    await sent;
    expect(page).toMatchObject({ submitting: false, pendingUndo: null });
    expect(page.statuses.at(-1)).toBe(composeTexts.accepted);
  });

  test("undo within the hold restores the draft in compose, and the failing submission says nothing", async () => {
    const scripted = scriptedPage();
    const { page, flow, submits, undos } = scripted;
    const { sent } = await queuedSend(scripted);
    const undone = flow.undoSend();
    undos[0].answer.resolve({ to: "jane@example.com", subject: "Hello", body: "Back" });
    await undone;
    expect(page).toMatchObject({
      draft: { to: "jane@example.com", subject: "Hello", body: "Back" },
      composeOpen: true,
      pendingUndo: null,
      // Fields stay disabled until the submission call ends.
      submitting: true,
    });
    expect(page.statuses.at(-1)).toBe(composeTexts.undone);
    // A second click has nothing to take back.
    await flow.undoSend();
    expect(undos).toHaveLength(1);

    submits[0].answer.reject("Local storage is unavailable. Unlock your OS credential store and retry.");
    await sent;
    expect(page.statuses.at(-1)).toBe(composeTexts.undone);
    expect(page).toMatchObject({ submitting: false, composeOpen: true, pendingUndo: null });
  });

  test("undo after the hold fails, the button stays, and the submission's own outcome follows", async () => {
    const scripted = scriptedPage();
    const { page, flow, submits, undos } = scripted;
    const { sent } = await queuedSend(scripted, 8);
    const undone = flow.undoSend();
    undos[0].answer.reject("Local storage is unavailable. Unlock your OS credential store and retry.");
    await undone;
    expect(page.statuses.at(-1)).toBe(composeTexts.undoFailed);
    expect(page.pendingUndo).toBe(8);
    submits[0].answer.reject("The mail server rejected this submission. Review account and recipient settings.");
    await sent;
    expect(page.statuses.at(-1)).toBe(
      "Submission stopped. Review the existing entry in Outbox. The mail server rejected this submission. Review account and recipient settings.",
    );
    expect(page).toMatchObject({ pendingUndo: null, submitting: false, composeOpen: false });
  });

  test("an undone id is forgotten once its submission ended: a later failure of the same id is reported", async () => {
    const scripted = scriptedPage();
    const { page, flow, submits, undos, queues } = scripted;
    const { sent: first } = await queuedSend(scripted, 5);
    const undone = flow.undoSend();
    undos[0].answer.resolve(draftOf("jane@example.com"));
    await undone;
    submits[0].answer.reject("refused");
    await first;

    const second = flow.reviewAndSend(page.draft);
    await settle();
    queues[1].answer.resolve(5);
    await settle();
    submits[1].answer.reject("Submission outcome is unknown. Review before retrying.");
    await second;
    expect(page.statuses.at(-1)).toBe(composeTexts.stopped + "Submission outcome is unknown. Review before retrying.");
  });

  test("a failed queue keeps compose open with the draft and shows the core's text", async () => {
    const { flow, page, queues, submits } = scriptedPage();
    const draft = page.draft;
    const sent = flow.reviewAndSend(draft);
    await settle();
    queues[0].answer.reject("Connect an account first.");
    await sent;
    expect(page).toMatchObject({ draft, composeOpen: true, submitting: false, pendingUndo: null });
    expect(page.statuses).toEqual(["Connect an account first."]);
    expect(submits).toHaveLength(0);
  });
});
