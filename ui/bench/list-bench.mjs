// The list benchmark, run by hand (`npm run bench` in ui/): in Debian's
// Chromium, the time to group 10,000 headers, and the time from one
// keypress in the message list (and one tab switch, which regroups the
// whole list) to the next drawn frame of the real page holding 10,000
// headers; each for a harmless inbox and for one where 100 headers carry a
// Message-ID crafted to be slow to scan. Prints figures; it judges nothing.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const count = 10_000;
const rounds = 50;
const craftedCount = 100;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];

// The grouping code and the synthetic inbox as one script for the page.
const [bundle] = await build({
  root,
  logLevel: "warn",
  configFile: false,
  build: {
    write: false,
    minify: true,
    lib: { entry: join(root, "bench/groupingEntry.ts"), formats: ["iife"], name: "listBench" },
  },
});
const benchScript = bundle.output[0].code;

const outDir = mkdtempSync(join(tmpdir(), "tavrin-bench-page-"));
await build({ root, logLevel: "warn", build: { outDir, emptyOutDir: true } });
const server = await preview({ root, logLevel: "warn", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
const profile = mkdtempSync(join(tmpdir(), "tavrin-bench-chromium-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
  viewport: { width: 1400, height: 850 },
});

/** The real page on a stand-in shell whose saved account answers the synthetic inbox. */
async function openPage(crafted) {
  const page = await context.newPage();
  await page.addInitScript(`${benchScript}
    window.listBench = listBench;
    window.__tavrinHost = {
      invoke(command) {
        if (command === "current_account") return Promise.resolve({ id: "bench", email: "bench@example.com",
          imap_host: "localhost", imap_port: 1993, smtp_host: "localhost", smtp_port: 1587, username: "bench" });
        if (command === "headers") return Promise.resolve(listBench.syntheticHeaders(${count}, ${crafted}));
        if (command === "load_draft") return Promise.resolve(null);
        return new Promise(() => {});
      },
      Channel: class { toJSON() { return {}; } },
    };`);
  await page.goto(server.resolvedUrls.local[0]);
  await page.waitForFunction(
    (n) => document.querySelector(".sidebar .view.current .count")?.textContent === String(n),
    count,
  );
  return page;
}

// From the event to the list's DOM being updated (the page's own work),
// and to the frame after it (what the user sees; includes waiting for
// the display's next frame).
const measure = (page, action) =>
  page.evaluate(async (what) => {
    const list = document.querySelector('[role="listbox"]');
    const start = performance.now();
    const updated = new Promise((done) => {
      const observer = new MutationObserver(() => {
        observer.disconnect();
        done(performance.now());
      });
      observer.observe(list, { attributes: true, childList: true, subtree: true });
    });
    const drawn = new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0)));
    if (what === "key") {
      list.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }));
    } else {
      [...document.querySelectorAll(".tabs .tab")].find((tab) => tab.getAttribute("aria-pressed") === "false").click();
    }
    return [(await updated) - start, (await drawn) - start];
  }, action);

const report = (name, samples, goal = "") => {
  const updated = samples.map(([first]) => first);
  const drawn = samples.map(([, second]) => second);
  console.log(
    `  ${name}: DOM updated median ${median(updated).toFixed(2)} ms, 95th percentile ${percentile95(updated).toFixed(2)} ms; ` +
      `next frame median ${median(drawn).toFixed(2)} ms, 95th percentile ${percentile95(drawn).toFixed(2)} ms${goal}`,
  );
};

try {
  console.log(`Chromium ${context.browser()?.version() ?? ""}`.trim());
  for (const crafted of [0, craftedCount]) {
    const page = await openPage(crafted);
    const grouping = await page.evaluate(([n, c, r]) => listBench.timeGrouping(n, c, r), [count, crafted, rounds]);
    await page.locator('[role="listbox"]').focus();
    const keypress = [];
    for (let round = 0; round < rounds; round++) keypress.push(await measure(page, "key"));
    const tabSwitch = [];
    for (let round = 0; round < 20; round++) tabSwitch.push(await measure(page, "tab"));
    await page.close();

    console.log(crafted === 0 ? `${count} harmless headers:` : `${count} headers, ${crafted} of them crafted:`);
    console.log(
      `  grouping into ${grouping.groups} conversations: median ${grouping.medianMs.toFixed(2)} ms, ` +
        `95th percentile ${grouping.percentile95Ms.toFixed(2)} ms (goal ≤ 15 ms)`,
    );
    report("ArrowDown in the list", keypress, " (goal ≤ 16 ms)");
    report(`tab switch (regroups all ${count})`, tabSwitch);
  }
} finally {
  await context.close();
  await server.close();
  rmSync(profile, { recursive: true, force: true });
  rmSync(outDir, { recursive: true, force: true });
}
