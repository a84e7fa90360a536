// The whole page reading and writing inside the desktop shell: Reply and
// Forward never drop unsent text, Forward copies only a loaded body, and
// "Undo send" takes a message back once, never over unsent text unasked.

import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { header } from "./header";
import { loadPageInShell, type PageDriver } from "./pageDriver";

const { host, start } = await loadPageInShell();

let page: PageDriver;
beforeEach(async () => {
  page = await start();
  await page.restore([header(1, { from: "Ann Lee <ann@example.com>", subject: "Plans" })]);
});
afterEach(() => page.stop());

const composeValues = () => [
  document.querySelector<HTMLInputElement>(".composeform input[type=email]")?.value,
  document.querySelector<HTMLInputElement>(".composeform input[type=text]")?.value,
  document.querySelector<HTMLTextAreaElement>(".composebody")?.value,
];
const composeOpen = () => document.querySelector(".composeform") !== null;
const forwardButton = () => page.button("Forward");

async function openFirstRow() {
  await page.clickElement(document.querySelector(".virtualrow .message"));
}

async function typeDraft(to: string, subject: string, body: string) {
  await page.type(".composeform input[type=email]", to);
  await page.type(".composeform input[type=text]", subject);
  await page.type(".composebody", body);
}

describe("Reply and Forward over an unsent draft", () => {
  const forwarded = "\n\n---------- Forwarded message ----------\nSee you at noon.";

  test.each([
    ["Reply", ["ann@example.com", "Re: Plans", ""]],
    ["Forward", ["", "Fwd: Plans", forwarded]],
  ])("%s asks first; declining keeps the draft and opens it, accepting replaces it", async (action, started) => {
    await openFirstRow();
    await page.answer("body", "See you at noon.");
    await page.click("New message");
    await page.type(".composebody", "Unsent words");
    await page.click("Close dialog");

    page.confirmAnswer = false;
    await page.click(action);
    expect(page.questions).toEqual(["Replace the unsent draft?"]);
    expect(composeOpen()).toBe(true);
    expect(composeValues()).toEqual(["", "", "Unsent words"]);

    await page.click("Close dialog");
    page.confirmAnswer = true;
    await page.click(action);
    expect(page.questions).toHaveLength(2);
    expect(composeValues()).toEqual(started);
  });

  test.each(["Reply", "Forward"])("%s over an empty draft asks nothing", async (action) => {
    await openFirstRow();
    await page.answer("body", "See you at noon.");
    await page.click(action);
    expect(page.questions).toEqual([]);
    expect(composeValues()[1]).toBe(action === "Reply" ? "Re: Plans" : "Fwd: Plans");
  });
});

describe("Forward and the body", () => {
  test("waits for the body: never the loading text", async () => {
    await openFirstRow();
    expect(page.text(".readerbody")).toBe("Loading message…");
    await page.clickElement(forwardButton());
    expect(document.querySelector<HTMLTextAreaElement>(".composebody")?.value ?? "").not.toContain("Loading message…");
    expect(forwardButton()?.disabled).toBe(true);

    await page.answer("body", "See you at noon.");
    expect(forwardButton()?.disabled).toBe(false);
    await page.click("Forward");
    expect(composeValues()).toEqual([
      "",
      "Fwd: Plans",
      "\n\n---------- Forwarded message ----------\nSee you at noon.",
    ]);
  });

  test("never forwards the failure shown in place of a body", async () => {
    await openFirstRow();
    await page.refuse("body", "The message body is not available offline.");
    expect(page.text(".readerbody")).toBe("The message body is not available offline.");
    await page.clickElement(forwardButton());
    expect(document.querySelector<HTMLTextAreaElement>(".composebody")?.value ?? "").not.toContain("offline");
    expect(forwardButton()?.disabled).toBe(true);
    expect(page.button("Reply")?.disabled).toBe(false);
  });
});

describe("Review & send with its undo window", () => {
  async function send() {
    await page.click("New message");
    await typeDraft("bob@example.com", "Lunch", "Noon?");
    await page.click("Review & send");
    expect(page.questions).toEqual(["Send this message to bob@example.com through me@example.com?"]);
    await page.answer("queue_message", 7);
    expect(host.last("queue_message").args).toEqual({
      outgoing: { to: "bob@example.com", subject: "Lunch", body: "Noon?" },
    });
    expect(page.text(".statusbar .statustext")).toBe("Message queued · you have 10 seconds to undo submission.");
    expect(host.last("submit_queued").args).toEqual({ id: 7 });
    expect(composeOpen()).toBe(false);
  }

  test("Undo send restores the draft, disabled until the held submission ends, with no error after", async () => {
    await send();
    await page.click("Undo send");
    expect(host.last("undo_queued").args).toEqual({ id: 7 });
    await page.answer("undo_queued", { to: "bob@example.com", subject: "Lunch", body: "Noon?" });
    // The draft was empty: nothing to ask.
    expect(page.questions).toHaveLength(1);
    expect(page.button("Undo send")).toBeNull();
    expect(composeValues()).toEqual(["bob@example.com", "Lunch", "Noon?"]);
    expect(document.querySelector<HTMLTextAreaElement>(".composebody")?.disabled).toBe(true);
    expect(page.text(".modal .modalstatus")).toBe("Send cancelled. Your message is restored as a draft.");

    await page.refuse("submit_queued", "This message is no longer queued.");
    expect(document.querySelector<HTMLTextAreaElement>(".composebody")?.disabled).toBe(false);
    expect(page.text(".modal .modalstatus")).toBe("Send cancelled. Your message is restored as a draft.");
  });

  test("Undo send over a draft started meanwhile asks first; declined, the draft stays and nothing is taken back", async () => {
    await send();
    await openFirstRow();
    await page.answer("body", "See you at noon.");
    await page.click("Reply");
    await page.click("Close dialog");

    page.confirmAnswer = false;
    await page.click("Undo send");
    expect(page.questions.slice(1)).toEqual(["Replace the unsent draft?"]);
    expect(page.calls("undo_queued")).toBe(0);
    expect(page.button("Undo send")).not.toBeNull();
    await page.click("Drafts");
    expect(composeValues()).toEqual(["ann@example.com", "Re: Plans", ""]);
    await page.click("Close dialog");

    page.confirmAnswer = true;
    await page.click("Undo send");
    expect(page.questions.slice(1)).toEqual(["Replace the unsent draft?", "Replace the unsent draft?"]);
    await page.answer("undo_queued", { to: "bob@example.com", subject: "Lunch", body: "Noon?" });
    expect(composeValues()).toEqual(["bob@example.com", "Lunch", "Noon?"]);
  });

  test("a second click while the undo is on its way sends nothing more", async () => {
    await send();
    await page.click("Undo send");
    await page.clickElement(page.button("Undo send"));
    expect(page.calls("undo_queued")).toBe(1);
    await page.answer("undo_queued", { to: "bob@example.com", subject: "Lunch", body: "Noon?" });
    expect(page.text(".modal .modalstatus")).toBe("Send cancelled. Your message is restored as a draft.");
  });

  test("an undo the core refuses says so and leaves the button until the submission ends", async () => {
    await send();
    await page.click("Undo send");
    await page.refuse("undo_queued", "This message is no longer queued.");
    expect(page.failure()).toBe(
      "Could not undo: submission may have started, or another draft is being edited. Check Outbox.",
    );
    expect(page.button("Undo send")?.disabled).toBe(false);
    await page.answer("submit_queued", null);
    expect(page.button("Undo send")).toBeNull();
    expect(page.text(".statusbar .statustext")).toBe("Message accepted by the SMTP provider.");
    // The outcome is told beside the failure, not in its place.
    expect(page.failure()).toBe(
      "Could not undo: submission may have started, or another draft is being edited. Check Outbox.",
    );
  });
});
