// Reading, replying, forwarding and composing in a plain browser: the page
// works in its own memory only, both ways out of compose refuse with their
// texts, and no command is ever called.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { openPage, probe, startBrowser, type Browser } from "./chromium";

let browser: Browser;
beforeAll(async () => {
  browser = await startBrowser();
});
afterAll(async () => {
  await browser?.close();
});

const button = (page: Page, name: string | RegExp) =>
  page.getByRole("button", { name, exact: typeof name === "string" });
const text = (page: Page, selector: string) => page.locator(selector).first().textContent();

/** What compose holds: its four fields and what its note says. */
async function composed(page: Page) {
  const dialog = page.getByRole("dialog", { name: "New message" });
  return {
    from: await dialog.locator(".composefrom").textContent(),
    to: await dialog.getByLabel("To").inputValue(),
    subject: await dialog.getByLabel("Subject").inputValue(),
    body: await dialog.getByLabel("Message body").inputValue(),
    note: await dialog.locator(".composenote").textContent(),
    focused: await page.evaluate(() => document.activeElement?.getAttribute("type")),
  };
}

describe("the reader in demo mode", () => {
  test("the open message with its conversation, and moving through it", async () => {
    const page = await openPage(browser);
    expect(await text(page, ".readertoolbar")).toBe(" Remote images blockedPlain-text view");
    expect(await text(page, ".readerlabel")).toBe("INBOX • PERSONAL CORRESPONDENCE");
    const nav = page.getByRole("navigation", { name: "Messages in this conversation" });
    expect(await nav.locator(".conversationcount").textContent()).toBe("3 cached messages");
    expect(await nav.getByRole("button").allTextContents()).toEqual([
      "Mira Castell · A calmer space for your inbox",
      "Jonas Okafor · Design review · next steps",
      "TAVRIN team · Your workspace, on your terms",
    ]);
    expect(await nav.locator('[aria-current="true"]').textContent()).toBe(
      "Mira Castell · A calmer space for your inbox",
    );
    expect(await text(page, ".readersender")).toBe("Mira Castell");
    expect(await text(page, ".senderaddress")).toBe("mira@example.com");
    expect(await text(page, ".readerto")).toBe("to you");
    expect(await text(page, ".readerfooter")).toBe(" Message content stays in your local workspace.");

    await nav.getByRole("button", { name: /^Jonas Okafor/ }).click();
    expect(await text(page, ".readersubject")).toBe("Design review · next steps");
    expect(await nav.locator('[aria-current="true"]').textContent()).toBe("Jonas Okafor · Design review · next steps");
    expect(await text(page, ".readerbody")).toMatch(/^Hi there,/);

    await button(page, "Other").click();
    await page.locator("#mail-option-0 .message").click();
    expect(await text(page, ".readerlabel")).toBe("INBOX • NEWSLETTER");
    // A lone message has no conversation block.
    expect(await page.getByRole("navigation", { name: "Messages in this conversation" }).count()).toBe(0);
    await page.close();
  });
});

describe("compose in demo mode", () => {
  test("reply, forward and a new message fill compose; both ways out refuse; nothing reaches a core", async () => {
    const page = await openPage(browser);
    const prompts: string[] = [];
    let acceptQuestions = false;
    page.on("dialog", (dialog) => {
      prompts.push(dialog.message());
      void (acceptQuestions ? dialog.accept() : dialog.dismiss());
    });
    const status = () => page.getByRole("dialog", { name: "New message" }).locator(".modalstatus").textContent();

    await button(page, /Reply$/).click();
    expect(await composed(page)).toEqual({
      from: "From: Demo · connect a test account to send",
      to: "mira@example.com",
      subject: "Re: A calmer space for your inbox",
      body: "",
      note: "Plain text · Demo draft in memory",
      focused: "email",
    });

    await button(page, "Queue for later").click();
    expect(await status()).toBe("Connect an account and enter a valid recipient before queueing.");
    await button(page, "Review & send").click();
    expect(await status()).toBe("Connect a test account before sending. Your draft has not been sent.");

    // The browser's own checks come first: an empty subject is never sent on.
    const dialog = page.getByRole("dialog", { name: "New message" });
    await dialog.getByLabel("Subject").fill("");
    await dialog.getByLabel("To").fill("jane@localhost");
    await button(page, "Queue for later").click();
    expect(await status()).toBe("Connect an account and enter a valid recipient before queueing.");
    await button(page, "Review & send").click();
    expect(await status()).toBe("Connect an account and enter a valid recipient before queueing.");
    expect(await dialog.locator("form").evaluate((form: HTMLFormElement) => form.checkValidity())).toBe(false);
    // A bare address the browser takes, but without a dot in its domain.
    await dialog.getByLabel("Subject").fill("Hello");
    await button(page, "Review & send").click();
    expect(await status()).toBe("Enter a single valid recipient email address.");

    // Closing keeps the draft in page memory; "Drafts" brings it back.
    await button(page, "Close dialog").click();
    await button(page, /^Drafts/).click();
    expect((await composed(page)).to).toBe("jane@localhost");
    await button(page, "Close dialog").click();

    // Forward over the unsent draft asks first; declining opens the draft as it is.
    await button(page, /Forward$/).click();
    expect((await composed(page)).to).toBe("jane@localhost");
    await button(page, "Close dialog").click();
    acceptQuestions = true;
    await button(page, /Forward$/).click();
    const forwarded = await composed(page);
    expect(forwarded.to).toBe("");
    expect(forwarded.subject).toBe("Fwd: A calmer space for your inbox");
    expect(forwarded.body).toMatch(/^\n\n---------- Forwarded message ----------\nHi there,\n\nWelcome/);
    await button(page, "Close dialog").click();

    await button(page, /^Outbox/).click();
    const outbox = page.getByRole("dialog", { name: "Outbox" });
    expect(await outbox.locator(".modalbody").textContent()).toBe(
      "Submission history stored on this device. Server acceptance does not confirm delivery to the recipient." +
        "Connect an account in the desktop app to review submissions.",
    );
    await outbox.getByRole("button", { name: "Close outbox" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);

    expect(prompts).toEqual(["Replace the unsent draft?", "Replace the unsent draft?"]);
    expect((await probe(page)).calls).toEqual([]);
    await page.close();
  });
});
