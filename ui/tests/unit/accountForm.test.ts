import { describe, expect, test } from "vitest";
import { defaultAccountFields, defaultAccountId } from "../../src/accountDefaults";
import type { AccountFields } from "../../src/records";
import { accountConfig, connectionFields, editedValue, fieldLabel } from "../../src/settings/accountForm";
import {
  browserConnectText,
  connectAccount,
  connectedText,
  type ConnectTarget,
} from "../../src/settings/connectAccount";
import { header, storedAccount } from "./header";

const restored = storedAccount;

describe("the form's fields", () => {
  test("in the record's order: the defaults', or the core's after a restore, without its id", () => {
    expect(connectionFields(defaultAccountFields)).toEqual([
      "email",
      "username",
      "imap_host",
      "imap_port",
      "smtp_host",
      "smtp_port",
    ]);
    expect(connectionFields(restored)).toEqual([
      "email",
      "imap_host",
      "imap_port",
      "smtp_host",
      "smtp_port",
      "username",
    ]);
    expect(connectionFields(restored).map(fieldLabel)).toEqual([
      "email",
      "imap host",
      "imap port",
      "smtp host",
      "smtp port",
      "username",
    ]);
  });

  test.each<[string | number, string, string | number]>([
    [1993, "993", 993],
    [1993, "", 0],
    [1993, "  ", 0],
    [1993, "1e3", 1000],
    ["localhost", "", ""],
    ["localhost", " 42 ", " 42 "],
  ])("a field holding %j edited to %j stores %j", (previous, entered, stored) => {
    expect(editedValue(previous, entered)).toBe(stored);
  });

  test("a first connect with the defaults sends the loopback test account under local-test", () => {
    expect(accountConfig(defaultAccountFields, defaultAccountId)).toEqual({
      id: "local-test",
      email: "tester@example.com",
      username: "tester@example.com",
      imap_host: "localhost",
      imap_port: 1993,
      smtp_host: "localhost",
      smtp_port: 1587,
    });
  });

  test("the Account ID field, not a restored id, names the account", () => {
    const fields: AccountFields = { ...restored };
    expect(accountConfig(fields, "renamed").id).toBe("renamed");
  });
});

/** Runs connectAccount against a scripted core; `answers` says how each command answers. */
async function connectWith(answers: Record<string, unknown | Error>, insideShell = true) {
  const events: string[] = [];
  const calls: [string, unknown][] = [];
  const invoke = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    calls.push([command, args]);
    const answer = answers[command];
    if (answer instanceof Error) throw answer.message;
    return answer as T;
  };
  const target: ConnectTarget = {
    insideShell,
    connecting: (busy) => events.push(`connecting ${busy}`),
    connected: () => events.push("connected"),
    headers: (list) => events.push(`headers ${list.map((h) => h.uid).join(",")}`),
    done: () => events.push("done"),
    status: (text) => events.push(`status ${text}`),
  };
  await connectAccount(invoke, restored, "secret", target);
  return { events, calls };
}

describe("Test & connect", () => {
  test("connects, then lists the newest stored headers, closes the dialog and says so", async () => {
    const { events, calls } = await connectWith({ connect: ["INBOX"], headers: [header(2), header(1)] });
    expect(calls).toEqual([
      ["connect", { config: restored, password: "secret" }],
      ["headers", { account: "acct", before: 4294967295 }],
    ]);
    expect(events).toEqual([
      "connecting true",
      "connected",
      "headers 2,1",
      "done",
      `status ${connectedText}`,
      "connecting false",
    ]);
  });

  test("a refused login shows the core's text and leaves the dialog as it is", async () => {
    const { events, calls } = await connectWith({
      connect: new Error("Authentication failed. Check account configuration."),
    });
    expect(calls.map(([command]) => command)).toEqual(["connect"]);
    expect(events).toEqual([
      "connecting true",
      "status Authentication failed. Check account configuration.",
      "connecting false",
    ]);
  });

  test("when only the header list fails the page is connected but the dialog stays open", async () => {
    const { events } = await connectWith({ connect: [], headers: new Error("Local storage is unavailable.") });
    expect(events).toEqual([
      "connecting true",
      "connected",
      "status Local storage is unavailable.",
      "connecting false",
    ]);
  });

  test("in a plain browser nothing is called and the page says why", async () => {
    const { events, calls } = await connectWith({}, false);
    expect(calls).toEqual([]);
    expect(events).toEqual([`status ${browserConnectText}`]);
  });
});
