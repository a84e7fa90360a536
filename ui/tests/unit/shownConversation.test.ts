import { describe, expect, test } from "vitest";
import { demoHeaders } from "../../src/demo";
import { shownConversation } from "../../src/reader/shownConversation";
import { header } from "./header";

describe("the conversation the reader shows", () => {
  test("the core's answer when there is one, truncation included", () => {
    const messages = [header(1), header(2)];
    expect(shownConversation({ messages, truncated: true }, header(1), demoHeaders)).toEqual({
      messages,
      truncated: true,
    });
  });

  test("else the page's grouping of the loaded list: the first demo row is three messages", () => {
    const shown = shownConversation(null, demoHeaders[0], demoHeaders);
    expect(shown?.messages.map((m) => m.uid)).toEqual([36, 35, 34]);
    expect(shown?.truncated).toBe(false);
  });

  test("a message not in the list, or none open, shows no conversation", () => {
    expect(shownConversation(null, header(99), demoHeaders)).toBeNull();
    expect(shownConversation(null, null, demoHeaders)).toBeNull();
  });
});
