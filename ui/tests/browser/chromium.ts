// Debian's Chromium, driven through playwright-core: never a downloaded
// browser, always a fresh profile, nothing from the network.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { inject } from "vitest";

const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

export async function startBrowser(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), "tavrin-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
    viewport: { width: 1400, height: 850 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** What the instrumented page noticed; read with `probe(page)`. */
export interface PageProbe {
  /** How often the page looked for the shell's marker while it was absent. */
  markerLookups: number;
  /** Every command or channel the page tried to reach, by name. */
  calls: string[];
  /** Every write the page tried into browser storage. */
  storageWrites: string[];
}

// Runs before the page's own script. The shell's marker stays absent for
// the page's one look at start (that is how it knows it runs in a plain
// browser); any later look can only be a command call or a channel, so from
// then on a recording bridge answers and keeps its name. Storage writes of
// every kind are recorded on their way in.
function instrument() {
  const probe = { markerLookups: 0, calls: [] as string[], storageWrites: [] as string[] };
  const recorder = {
    invoke(command: string) {
      probe.calls.push(command);
      return new Promise(() => undefined);
    },
    Channel: class {
      constructor() {
        probe.calls.push("a channel");
      }
      toJSON() {
        return {};
      }
    },
  };
  Object.defineProperty(window, "__tavrinHost", {
    configurable: false,
    get() {
      probe.markerLookups += 1;
      return probe.markerLookups === 1 ? undefined : recorder;
    },
  });
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (this: Storage, key: string, value: string) {
    probe.storageWrites.push(`storage ${key}`);
    return setItem.call(this, key, value);
  };
  const cookie = Object.getOwnPropertyDescriptor(Document.prototype, "cookie");
  Object.defineProperty(Document.prototype, "cookie", {
    get() {
      return cookie?.get?.call(this);
    },
    set(value: string) {
      probe.storageWrites.push(`cookie ${value}`);
      cookie?.set?.call(this, value);
    },
  });
  const open = IDBFactory.prototype.open;
  IDBFactory.prototype.open = function (this: IDBFactory, name: string, version?: number) {
    probe.storageWrites.push(`indexedDB ${name}`);
    return open.call(this, name, version);
  };
  Object.defineProperty(window, "__pageProbe", { value: probe });
}

export async function openPage(
  browser: Browser,
  viewport = { width: 1400, height: 850 },
  options: { reducedMotion?: "reduce" | "no-preference"; clock?: boolean } = {},
): Promise<Page> {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  if (options.reducedMotion) await page.emulateMedia({ reducedMotion: options.reducedMotion });
  // A clock the test moves on, so the page's own timers can be run out at once.
  if (options.clock) await page.clock.install();
  await page.addInitScript(instrument);
  await page.goto(inject("pageUrl"));
  await page.locator(".app").waitFor();
  return page;
}

export function probe(page: Page): Promise<PageProbe> {
  return page.evaluate(() => (window as unknown as { __pageProbe: PageProbe }).__pageProbe);
}
