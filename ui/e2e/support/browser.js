// Browser, bridge host and page for the browser tests and the page benchmark:
// Debian's Chromium driven by playwright-core, one bridge host per page
// (sessions live in the host, and a page adopts any session it hears of), one
// fresh browser context per page.
import { spawn } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { installNativeDoor, seedPage } from "./native-door.js";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../../..");

export const MAKER = "https://brenwick.example";
export const PREFS_KEY = "bwk_ocpp_wizard_v1";

const CHROMIUM = process.env.PYLONNE_CHROMIUM || "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Nothing but loopback is ever looked up: a request that a test forgot to
  // route fails here instead of leaving the machine.
  "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost",
];

// launch() gives every browser a fresh temporary profile of its own and removes
// it at close, so nothing of the machine's user leaks in.
export function launchBrowser({ lang = "en-US", extraArgs = [] } = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_FLAGS, `--lang=${lang}`, ...extraArgs],
    timeout: 30_000,
  });
}

// `cmd` and `args` of the host: the built program when CTest names it (so that
// parallel tests do not each ask the build tool whether it is up to date), else
// the development script, which builds it first.
function hostCommand(port, pageDir) {
  const program = process.env.PYLONNE_BRIDGE_HOST;
  const args = ["--port", String(port), "--static", pageDir];
  if (program) return [program, args];
  return [path.join(repoRoot, "scripts/bridge-host"), args];
}

export function pageDir() {
  return (
    process.env.PYLONNE_PAGE_DIR || path.join(repoRoot, "build/debug/app/src/shell/ui-dist")
  );
}

// Starts a bridge host on a free loopback port; resolves once it listens.
export function startHost({ dir = pageDir(), program } = {}) {
  const [cmd, args] = program
    ? [program, ["--port", "0", "--static", dir]]
    : hostCommand(0, dir);
  const child = spawn(cmd, args, { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr = (stderr + d).slice(-4000);
  });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`bridge host did not start within 60 s: ${stderr}`));
    }, 60_000);
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`bridge host ended with ${code} before listening: ${stderr}`));
    });
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      if (!m) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      child.stdout.removeAllListeners("data");
      child.stdout.resume();
      const port = Number(m[1]);
      resolve({
        port,
        url: `http://127.0.0.1:${port}/`,
        stop: () => stopChild(child),
      });
    });
  });
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const kill = setTimeout(() => child.kill("SIGKILL"), 5_000);
    child.once("exit", () => {
      clearTimeout(kill);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// Every request to the maker's service that a test has not routed itself is
// refused and remembered, so a test can also tell that none was made.
async function guardMaker(context) {
  const unrouted = [];
  await context.route(`${MAKER}/**`, (route) => {
    unrouted.push(`${route.request().method()} ${route.request().url()}`);
    return route.abort("internetdisconnected");
  });
  return unrouted;
}

// Opens the page in a fresh context against a fresh host.
//   storage:   { key: text | null } put into local storage before the page's script
//   prefs:     shorthand for the preferences record (object, text, or null)
//   locale:    the context's locale (navigator.language and Accept-Language)
//   languages: navigator.languages as the page reads it (null: missing)
//   viewport:  { width, height }
//   ipc:       false for no second client of the host (see `connectIpc`)
export async function openPage(browser, options = {}) {
  const host = options.host ?? (await startHost());
  const ownHost = !options.host;
  const context = await browser.newContext({
    locale: options.locale ?? "en-US",
    viewport: options.viewport ?? { width: 1280, height: 860 },
    permissions: ["clipboard-read", "clipboard-write"],
  });
  const unrouted = await guardMaker(context);
  // The benchmark goes without: a second client doubles what the host sends.
  const ipc = options.ipc === false ? null : await connectIpc(host);
  let storage = options.storage;
  if (options.prefs !== undefined) {
    const text =
      options.prefs === null || typeof options.prefs === "string"
        ? options.prefs
        : JSON.stringify(options.prefs);
    storage = { ...(storage ?? {}), [PREFS_KEY]: text };
  }
  await context.addInitScript(installNativeDoor);
  await context.addInitScript(seedPage, {
    storage,
    languages: options.languages,
    language: options.language,
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("dialog", (d) => {
    if (options.onDialog) return options.onDialog(d);
    problems.push(`unexpected ${d.type()}: ${d.message()}`);
    return d.dismiss();
  });
  page.setDefaultTimeout(10_000);
  if (options.goto !== false) {
    await page.goto(host.url, { waitUntil: "domcontentloaded" });
    await page.locator(".app").waitFor({ timeout: 15_000 });
  }
  return {
    page,
    context,
    host,
    unrouted,
    problems,
    ipc,
    async close() {
      ipc?.close();
      await context.close().catch(() => {});
      if (ownHost) await host.stop();
    },
  };
}

// A second client of the host from the test process: it sends commands as the
// page does and sees every event the page sees (the host sends each to all).
export async function connectIpc(host) {
  const { createRequire } = await import("node:module");
  const WebSocket = createRequire(`${repoRoot}/tests/peers/package.json`)("ws");
  const ws = new WebSocket(`ws://127.0.0.1:${host.port}/ipc`);
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("ipc: no connection within 10 s")), 10_000);
    ws.once("open", () => (clearTimeout(timer), resolve()));
    ws.once("error", (e) => (clearTimeout(timer), reject(e)));
  });
  const pending = new Map();
  const events = [];
  let last = null;
  let nextId = 1;
  ws.on("message", (data) => {
    const message = JSON.parse(String(data));
    if (typeof message.event === "string") {
      events.push(message);
      if (message.event === "session-updated") last = message.payload.info;
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if ("ok" in message) call.resolve(message.ok);
    else call.reject(new Error(message.err));
  });
  return {
    events,
    lastSession: () => last,
    invoke(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          pending.delete(id);
          reject(new Error(`ipc: ${cmd} unanswered within 10 s`));
        }, 10_000);
        pending.set(id, {
          resolve: (v) => (clearTimeout(timer), resolve(v)),
          reject: (e) => (clearTimeout(timer), reject(e)),
        });
        ws.send(JSON.stringify({ id, cmd, args }));
      });
    },
    close() {
      ws.terminate();
    },
  };
}

// Rejects when `promise` has not settled within `ms`.
export function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// A loopback port nothing listens on right now: bound and released here.
export function pickFreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}
