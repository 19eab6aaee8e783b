/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served by the desktop host under a strict content security
// policy (scripts only from the page's own origin, no eval, no inline
// script), so the build emits plain module scripts and no inline bootstrap.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    sourcemap: false,
    // Fonts and icons stay files of their own: an inlined data: URL would
    // need a wider font-src/img-src in the policy.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "happy-dom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    // Generous bounds: the suite runs beside the native tests on a busy
    // machine, where a render that takes 50 ms alone can take seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    restoreMocks: true,
    setupFiles: ["test/setup.ts"],
    // The design tokens are read as text by the contrast check; every other
    // style sheet stays unprocessed in the tests.
    css: { include: [/styles\/tokens\.css/] },
    // Every test file gets a fresh VM context of its own (its own window,
    // document, storage and module graph, React and Testing Library
    // included) inside long-lived worker threads: much cheaper than a new
    // process or thread per file that loads happy-dom and the rest anew.
    // Node's own `process` is the one object the files of a worker share:
    // change its environment only through vi.stubEnv, undone after each test.
    pool: "vmThreads",
    unstubEnvs: true,
    // Given a single worker, this pool runs every file in one shared
    // context; two or more keep one context per file (test/setup.ts fails
    // the run otherwise). Two: each worker's start-up costs more than the
    // few files it would take off the other.
    maxWorkers: 2,
  },
});
