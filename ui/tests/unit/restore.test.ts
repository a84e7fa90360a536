import { describe, expect, test } from "vitest";
import type { Header, Outgoing } from "../../src/records";
import { restoreAtStart, type Invoke } from "../../src/restore";
import { header, storedAccount } from "./header";

const account = storedAccount;

type Answers = Record<string, () => Promise<unknown>>;

async function restore(answers: Answers) {
  const calls: [string, unknown][] = [];
  const seen = {
    draft: null as Outgoing | null,
    /** What happened, in order: "account" when connected, "headers" when the list came. */
    steps: [] as string[],
    headers: null as Header[] | null,
    status: [] as string[],
  };
  const invoke: Invoke = (command, args = {}) => {
    calls.push([command, args]);
    return answers[command]() as never;
  };
  await restoreAtStart(invoke, {
    offerDraft: (draft) => (seen.draft = draft),
    account: (config) => seen.steps.push(`account ${config.id}`),
    headers: (headers) => {
      seen.steps.push("headers");
      seen.headers = headers;
    },
    status: (text) => seen.status.push(text),
  });
  return { calls, seen };
}

const none = () => Promise.resolve(null);
const refuse = () => Promise.reject("Local storage is unavailable.");

describe("start-up restore", () => {
  test("an account brings its newest header page and the restored status", async () => {
    const { calls, seen } = await restore({
      load_draft: none,
      current_account: () => Promise.resolve(account),
      headers: () => Promise.resolve([header(9)]),
    });
    expect(calls).toEqual([
      ["load_draft", {}],
      ["current_account", {}],
      ["headers", { account: "acct", before: 4294967295 }],
    ]);
    // Connected first, then the list.
    expect(seen.steps).toEqual(["account acct", "headers"]);
    expect(seen.headers?.map((h) => h.uid)).toEqual([9]);
    expect(seen.status).toEqual(["Cached inbox restored · provider connection checked on refresh"]);
  });

  test.each<[string, Answers, string[], string[]]>([
    ["no account and no draft change nothing", { load_draft: none, current_account: none }, [], []],
    ["a failed draft", { load_draft: refuse, current_account: none }, ["Could not restore draft"], []],
    ["a failed account", { load_draft: none, current_account: refuse }, ["Could not restore account"], []],
    [
      "an account whose headers fail stays connected",
      { load_draft: none, current_account: () => Promise.resolve(account), headers: refuse },
      ["Could not restore account"],
      ["account acct"],
    ],
  ])("%s", async (_, answers, statuses, steps) => {
    const { seen } = await restore(answers);
    expect(seen.status).toEqual(statuses);
    expect(seen.steps).toEqual(steps);
    expect(seen.headers).toBeNull();
  });

  test("a saved draft arrives as its three fields", async () => {
    const { seen } = await restore({
      load_draft: () => Promise.resolve(["to@x.y", "Subj", "Body"]),
      current_account: none,
    });
    expect(seen.draft).toEqual({ to: "to@x.y", subject: "Subj", body: "Body" });
  });
});
