import { describe, expect, test } from "vitest";
import { groupConversations } from "../../src/list/conversations";
import { headerKey } from "../../src/list/headerKey";
import { header, uidsOf } from "./header";

describe("groupConversations", () => {
  test.each([
    ["an empty list", [], []],
    [
      "a reply joins the message it refers to, newest first",
      [header(3, { message_id: "<3@x>", references: "<1@x>" }), header(2), header(1, { message_id: "<1@x>" })],
      [[3, 1], [2]],
    ],
    [
      "a chain through a middle message is one conversation",
      [
        header(3, { message_id: "<3@x>", references: "<2@x>" }),
        header(2, { message_id: "<2@x>", references: "<1@x>" }),
        header(1, { message_id: "<1@x>" }),
      ],
      [[3, 2, 1]],
    ],
    [
      "two headers sharing a reference to an unloaded message form one conversation",
      [header(5, { references: "<gone@x>" }), header(4), header(3, { references: "<gone@x>" })],
      [[5, 3], [4]],
    ],
    [
      "an id claimed by two message ids links nothing",
      [
        header(3, { message_id: "<same@x>" }),
        header(2, { message_id: "<same@x>" }),
        header(1, { references: "<same@x>" }),
      ],
      [[3], [2], [1]],
    ],
    [
      "an ambiguous id leaves other ids free to link",
      [header(2, { message_id: "<same@x> <2@x>" }), header(1, { message_id: "<same@x>", references: "<2@x>" })],
      [[2, 1]],
    ],
    [
      "one message id repeating an id makes it ambiguous",
      [header(2, { message_id: "<r@x> <r@x>" }), header(1, { references: "<r@x>" })],
      [[2], [1]],
    ],
    [
      "a message id holding two ids owns both",
      [
        header(3, { references: "<b@x>" }),
        header(2, { message_id: "<a@x> <b@x>" }),
        header(1, { references: "<a@x>" }),
      ],
      [[3, 2, 1]],
    ],
    [
      "different accounts never join on the same ids",
      [
        header(2, { account: "b", references: "<1@x>" }),
        header(1, { account: "a", message_id: "<1@x>" }),
        header(3, { account: "a", references: "<1@x>" }),
      ],
      [[2], [1, 3]],
    ],
    [
      "a reference that came before its owner's own id still joins",
      [header(2, { references: "<1@x>" }), header(1, { message_id: "<1@x>" })],
      [[2, 1]],
    ],
  ])("%s", (_, list, expected) => {
    expect(uidsOf(groupConversations(list))).toEqual(expected);
  });

  test("a message loaded twice is listed once, at its first position, with its last record", () => {
    const first = header(7, { message_id: "<7@x>", unread: true, subject: "old" });
    const again = { ...first, unread: false, subject: "new" };
    const groups = groupConversations([first, header(6), again]);
    expect(uidsOf(groups)).toEqual([[7], [6]]);
    expect(groups[0].latest).toBe(again);
    expect(groups[0].unread).toBe(false);
  });

  test("one message is told apart by all four parts of its key", () => {
    const base = header(1);
    const variants = [base, { ...base, account: "b" }, { ...base, folder: "Sent" }, { ...base, uid_validity: 2 }];
    expect(new Set(variants.map(headerKey)).size).toBe(4);
    expect(groupConversations(variants)).toHaveLength(4);
    expect(headerKey(base)).toBe('["a","INBOX",1,1]');
  });

  test("a group is unread when any member is, and its latest is its newest", () => {
    const groups = groupConversations([
      header(3, { references: "<1@x>" }),
      header(2, { message_id: "<1@x>", unread: true }),
    ]);
    expect(groups).toHaveLength(1);
    expect(groups[0].latest.uid).toBe(3);
    expect(groups[0].unread).toBe(true);
  });

  test("joins across a long list keep every member once", () => {
    // Every header refers to the one 100 places later: 100 chains of 30.
    const list = Array.from({ length: 3000 }, (_, n) =>
      header(3000 - n, { message_id: `<${n}@x>`, references: n + 100 < 3000 ? `<${n + 100}@x>` : "" }),
    );
    const groups = groupConversations(list);
    expect(groups).toHaveLength(100);
    expect(groups.every((group) => group.messages.length === 30)).toBe(true);
    expect(groups[0].messages.map((m) => m.uid).slice(0, 3)).toEqual([3000, 2900, 2800]);
  });
});
