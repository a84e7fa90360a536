import { describe, expect, test } from "vitest";
import { MessageOpener, conversationFailureText, loadingBodyText } from "../../src/reader/messageOpener";
import type { Conversation, Header } from "../../src/records";
import { header } from "./header";

interface Pending<T> {
  header: Header;
  resolve(value: T): void;
  reject(text: string): void;
}

function opener(connected: boolean) {
  const bodies: Pending<string>[] = [];
  const conversations: Pending<Conversation>[] = [];
  const seen = {
    selected: [] as number[],
    bodyText: [] as string[],
    /** Whether each body text was the message's own body. */
    loaded: [] as boolean[],
    conversation: [] as (Conversation | null)[],
    status: [] as string[],
  };
  const pending = <T>(list: Pending<T>[], h: Header) =>
    new Promise<T>((resolve, reject) => list.push({ header: h, resolve, reject }));
  const open = new MessageOpener({
    isConnected: () => connected,
    body: (h) => pending(bodies, h),
    conversation: (h) => pending(conversations, h),
    selected: (h) => seen.selected.push(h.uid),
    serverConversation: (c) => seen.conversation.push(c),
    bodyText: (text, loaded) => {
      seen.bodyText.push(text);
      seen.loaded.push(loaded);
    },
    status: (text) => seen.status.push(text),
    demoBody: "demo body",
  });
  return { open, bodies, conversations, seen };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("opening a message", () => {
  test("without an account shows the demo body and asks the core nothing", async () => {
    const { open, bodies, conversations, seen } = opener(false);
    await open.open(header(5));
    expect(seen.selected).toEqual([5]);
    expect(seen.bodyText).toEqual([loadingBodyText, "demo body"]);
    expect(seen.loaded).toEqual([false, true]);
    expect(bodies.length + conversations.length).toBe(0);
  });

  test("opening A then B before A's answers shows only B's body and conversation", async () => {
    const { open, bodies, conversations, seen } = opener(true);
    const a = open.open(header(1));
    const b = open.open(header(2));
    bodies[1].resolve("body of B");
    conversations[1].resolve({ messages: [header(2)], truncated: false });
    bodies[0].resolve("body of A");
    conversations[0].resolve({ messages: [header(1)], truncated: true });
    await Promise.all([a, b]);
    await flush();
    expect(seen.selected).toEqual([1, 2]);
    expect(seen.bodyText.filter((t) => t !== loadingBodyText)).toEqual(["body of B"]);
    expect(seen.loaded).toEqual([false, false, true]);
    expect(seen.conversation.filter(Boolean).map((c) => c?.messages[0].uid)).toEqual([2]);
  });

  test("the core's failure text stands in for a body it cannot give", async () => {
    const { open, bodies, conversations, seen } = opener(true);
    const opened = open.open(header(1));
    bodies[0].reject("Message is no longer on the server.");
    conversations[0].reject("x");
    await opened;
    await flush();
    expect(seen.bodyText).toEqual([loadingBodyText, "Message is no longer on the server."]);
    // Shown in place of the body, but not a body: nothing may forward it.
    expect(seen.loaded).toEqual([false, false]);
    expect(seen.status).toEqual([conversationFailureText]);
  });

  test("a failed conversation of an older opening says nothing", async () => {
    const { open, conversations, seen } = opener(true);
    void open.open(header(1));
    void open.open(header(2));
    conversations[0].reject("x");
    await flush();
    expect(seen.status).toEqual([]);
  });
});
