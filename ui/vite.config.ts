import { defineConfig } from "vite";

// The desktop shell embeds exactly one document, one script and one style
// sheet from ../dist, so everything is bundled into single files and nothing
// is inlined into the document (its security policy forbids inline script).
export default defineConfig({
  base: "/",
  oxc: {
    jsx: { runtime: "automatic", importSource: "preact" },
  },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // Content tags of letters and digits only.
        hashCharacters: "base36",
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
});
