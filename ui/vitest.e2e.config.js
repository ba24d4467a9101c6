import { defineConfig } from "vitest/config";

// The browser tests: Chromium against the bridge host, run in node, apart from
// the page's unit tests (vite.config.js, jsdom). Each file drives one browser,
// so a few files run side by side and the tests of a file one after another.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.test.js"],
    testTimeout: 45_000,
    // A busy machine slows the page, not its outcome: every wait is bounded, and
    // long enough for that.
    expect: { poll: { timeout: 10_000, interval: 50 } },
    hookTimeout: 60_000,
    pool: "forks",
    poolOptions: { forks: { minForks: 1, maxForks: 4 } },
    reporters: ["default"],
  },
});
