// The browser tests' side of the harness: a browser per test file, a host and
// page per test, and clean-up when each test ends.
import { afterAll, beforeAll, onTestFinished } from "vitest";

import { launchBrowser, openPage } from "./browser.js";

export * from "./browser.js";

// Runs `fn` when the current test ends, whatever its outcome.
export function afterTest(fn) {
  onTestFinished(fn);
}

// One browser for a test file; `open` gives each test its own host and page,
// closed when the test ends whatever its outcome.
export function useBrowser(launchOptions) {
  let browser;
  beforeAll(async () => {
    browser = await launchBrowser(launchOptions);
  });
  afterAll(async () => {
    await browser?.close();
  });
  return async function open(options) {
    const env = await openPage(browser, options);
    onTestFinished(async () => {
      await env.close();
      // No test expects the page to throw or to ask something unanswered.
      if (env.problems.length) throw new Error(env.problems.join("\n"));
    });
    return env;
  };
}
