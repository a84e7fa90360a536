import { describe, expect, test } from "vitest";
import { demoHeaders } from "../../src/demo";
import { listedConversations, type ListInput } from "../../src/list/listedConversations";
import { header } from "./header";

const base: ListInput = {
  headerList: demoHeaders,
  searchText: "",
  searchResults: null,
  isConnected: false,
  activeFolder: "Inbox",
  activeTab: "Focused",
};
const rows = (changes: Partial<ListInput>) => listedConversations({ ...base, ...changes });

describe("the demo inbox", () => {
  test("18 conversations on Focused, 6 on Other", () => {
    expect(rows({})).toHaveLength(18);
    expect(rows({ activeTab: "Other" })).toHaveLength(6);
    expect(rows({ activeTab: "Other" }).every((g) => g.latest.from.startsWith("Weekly newsletter"))).toBe(true);
  });

  test("the first row is uid 36 with three messages, unread", () => {
    const [first] = rows({});
    expect(first.latest.uid).toBe(36);
    expect(first.messages.map((m) => m.uid)).toEqual([36, 35, 34]);
    expect(first.unread).toBe(true);
    expect(first.latest.subject).toBe("A calmer space for your inbox");
  });

  test("every run of six holds one three-message conversation", () => {
    const sizes = rows({}).map((g) => g.messages.length);
    expect(sizes.filter((n) => n === 3)).toHaveLength(6);
    expect(sizes.filter((n) => n === 1)).toHaveLength(12);
  });
});

describe("which headers are listed", () => {
  const found = [header(900, { subject: "From the core" })];
  test.each<[string, Partial<ListInput>, number[]]>([
    ["Sent lists nothing", { activeFolder: "Sent" }, []],
    ["Archive lists nothing", { activeFolder: "Archive" }, []],
    ["Trash lists nothing", { activeFolder: "Trash" }, []],
    ["demo mode filters the loaded headers", { searchText: "reading" }, []],
    ["demo mode filters, Other tab", { searchText: "reading", activeTab: "Other" }, [31, 25, 19, 13, 7, 1]],
    [
      "connected with a search lists the core's answer",
      { isConnected: true, searchText: "x", searchResults: found },
      [900],
    ],
    ["connected with a search and no answer yet lists nothing", { isConnected: true, searchText: "x" }, []],
    [
      "connected with blanks lists every loaded header",
      { isConnected: true, searchText: "   ", searchResults: found },
      demoHeaders.filter((_, p) => [0, 3, 4].includes(p % 6)).map((h) => h.uid),
    ],
  ])("%s", (_, changes, uids) => {
    expect(rows(changes).map((g) => g.latest.uid)).toEqual(uids);
  });
});
