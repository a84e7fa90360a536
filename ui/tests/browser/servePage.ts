// Builds the page from the current sources into a scratch folder and serves
// it with `vite preview` for the browser tests: the same three files the
// desktop program embeds, in a plain browser, so the page runs in demo mode.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build, preview } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    pageUrl: string;
  }
}

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

export default async function servePage(project: TestProject) {
  const outDir = mkdtempSync(join(tmpdir(), "tavrin-page-"));
  await build({ root, logLevel: "warn", build: { outDir, emptyOutDir: true } });
  const server = await preview({
    root,
    logLevel: "warn",
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0, strictPort: true, open: false },
  });
  const url = server.resolvedUrls?.local[0];
  if (!url) throw new Error("vite preview did not say where it listens");
  project.provide("pageUrl", url);
  return async () => {
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
  };
}
