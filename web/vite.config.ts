import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { embeddedPageShape } from "./build-tools/embedded-page-shape.ts";

const outDir = fileURLToPath(new URL("./dist", import.meta.url));

export default defineConfig({
  plugins: [react(), tailwindcss(), embeddedPageShape(outDir)],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    outDir,
    emptyOutDir: true,
    // The native build embeds every file of dist: one script, one style
    // sheet, the document and the two logos, nothing else.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.ts"],
    setupFiles: ["./test/setup.ts"],
    // The suite runs beside the end-to-end tests, which load the machine;
    // a test that types and clicks like an operator needs room then.
    testTimeout: 30000,
  },
});
