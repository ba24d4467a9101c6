// What the tests read off and do on the page, named once: the page's texts in
// both languages, its regions, and the steps that many tests share.
import { expect, vi } from "vitest";

import { PREFS_KEY, afterTest, pickFreePort } from "./harness.js";
import { connectStation } from "./peers.js";

export { pickFreePort };

export const TEXT = {
  zh: {
    create: "创建并连接",
    stop: "停止会话",
    modeCp: "虚拟充电桩",
    modeCsms: "本地 Mock CSMS",
    statusIdle: "未启动",
    statusListening: "已监听，等待桩接入",
    statusConnected: "已连接",
    badge: "免注册 · 纯软件 · 本地运行",
    wizardTitle: "先花 10 秒，配置更适合你的默认值",
    wScenarioCsms: "调试真实充电桩（本地 Mock CSMS）",
    wScenarioCp: "测试自己的 CSMS（虚拟桩）",
    wDone: "开始使用",
    checkUpdate: "检查更新",
    updateNone: "已是最新版本",
    updateFound: "发现新版本，是否前往下载？",
    siteFail: "没能调起系统浏览器，链接已复制到剪贴板，可粘贴到浏览器打开：",
    clear: "清空日志",
    noSession: "先在左侧创建会话",
    smoke: "跑一遍冒烟测试",
    smokePassed: "冒烟测试全部通过",
    smokePartial: "部分步骤未完成，请看自检结果",
    exported: "日志已导出",
    emailRequired: "请填写邮箱",
    sendFailed: "发送失败，请检查网络",
    submitted: "已收到，我们会尽快回复。",
  },
  en: {
    create: "Create & connect",
    stop: "Stop session",
    modeCp: "Virtual charge point",
    modeCsms: "Local mock CSMS",
    statusIdle: "Not started",
    statusListening: "Listening for charger",
    statusConnected: "Connected",
    badge: "No signup · Software only · Runs locally",
    wizardTitle: "10 seconds to set better defaults",
    wScenarioCsms: "Debug a real charger (local mock CSMS)",
    wScenarioCp: "Test my CSMS (virtual charge point)",
    wDone: "Start using it",
    checkUpdate: "Check for updates",
    updateNone: "You're on the latest version",
    updateFound: "New version available. Open download page?",
    siteFail: "Couldn't launch your browser. The link was copied — paste it into a browser:",
    clear: "Clear log",
    noSession: "Create a session on the left first",
    emptyFrames:
      "No frames yet. Once connected, every frame sent and received shows up here in real time.",
    all: "All",
    traffic: "Traffic",
    errors: "Errors",
    sys: "System",
    smoke: "Run smoke test",
    smokePassed: "Smoke test passed",
    smokePartial: "Some steps incomplete",
    observed: "Observed",
    absent: "Not observed",
    export: "Export log",
    exported: "Log exported",
    report: "Build diagnostic report",
    reportTitle: "Diagnostic report ready",
    submit: "Send to an engineer",
    skip: "Keep it locally",
    submitted: "Received. We'll get back to you shortly.",
    emailRequired: "Email required",
    sendFailed: "Send failed",
    copied: "URL copied",
  },
};
TEXT.zh.emptyFrames = "还没有报文。连接成功后，每一帧收发都会实时出现在这里。";

export const en = TEXT.en;

// Regions, by the class names and ids the page is built with.
export const regions = (page) => ({
  pill: page.locator(".pyl-status .pyl-pill").first(),
  runningPill: page.locator(".pyl-status .pyl-pill").nth(1),
  meta: page.locator(".pyl-status .pyl-meta"),
  config: page.locator(".pyl-card.config"),
  work: page.locator(".pyl-card.work"),
  connectBox: page.locator(".pyl-connect-box"),
  counters: page.locator(".pyl-statrow"),
  log: page.locator(".pyl-log"),
  lines: page.locator(".pyl-log .pyl-line"),
  empty: page.locator(".pyl-log .pyl-empty"),
  count: page.locator(".pyl-logbar .pyl-filter.count"),
  search: page.locator(".pyl-toolbar .pyl-search"),
  toast: page.locator(".toast"),
  modal: page.locator(".modal"),
  mask: page.locator(".modal-mask"),
  steps: page.locator(".pyl-steps .pyl-step"),
  demo: page.locator(".pyl-demo-cta"),
  manual: page.locator(".pyl-manual"),
  chips: page.locator(".pyl-manual .pyl-chips button"),
});

export function button(scope, name) {
  return scope.getByRole("button", { name, exact: true });
}

export function filterButton(page, name) {
  return page.locator(".pyl-logbar .pyl-filter:not(.count)", { hasText: name });
}

// Waits for the notice to read `text` (a notice replaced meanwhile does not count).
export async function expectToast(page, text, timeout = 10_000) {
  await expect
    .poll(() => regions(page).toast.allTextContents(), { timeout, interval: 50 })
    .toContain(text);
}

export async function counters(page) {
  const cells = await regions(page).counters.locator(":scope > *").allTextContents();
  // Each cell is a caption and a number; the number is what follows the caption.
  return cells.map((t) => Number(/(\d+)\s*$/.exec(t)?.[1]));
}

// Chooses the form mode by the mode segment's buttons.
export async function chooseMode(page, mode, lang = "en") {
  const label = mode === "cp" ? TEXT[lang].modeCp : TEXT[lang].modeCsms;
  await regions(page).config.locator(".pyl-seg button", { hasText: label }).first().click();
}

export async function chooseVersion(page, version) {
  const label = version === "1.6" ? "OCPP 1.6J" : "OCPP 2.0.1";
  await regions(page).config.locator(".pyl-seg button", { hasText: label }).click();
}

// Creates a local CSMS session on a port that is free right now and waits until
// it listens; returns its port and id.
export async function createCsmsSession(page, { cpId = "CP-E2E-1", port } = {}) {
  const freePort = port ?? (await pickFreePort());
  await page.locator("#cp-id").fill(cpId);
  await page.locator("#port").fill(String(freePort));
  await button(regions(page).config, /^(创建并连接|Create & connect)$/).click();
  await expect.poll(() => regions(page).pill.textContent()).toBe("LISTENING");
  const id = await shownSessionId(page);
  return { port: freePort, id, cpId };
}

// The page's own calls so far: { cmd, args (the JSON text sent), ok | err }.
export function nativeCalls(page, cmd) {
  return page.evaluate(
    (name) => window.__nativeCalls.filter((c) => !name || c.cmd === name).map((c) => ({ ...c })),
    cmd ?? null,
  );
}

// The id of the session the page created last.
export async function shownSessionId(page) {
  return vi.waitFor(
    async () => {
      const created = (await nativeCalls(page, "create_session")).filter((c) => c.ok);
      if (!created.length) throw new Error("the page has created no session yet");
      return created.at(-1).ok.info.id;
    },
    { timeout: 10_000, interval: 50 },
  );
}

// How many lines the log holds. Only the lines in and near view are drawn, and
// each tells the list's size and its own place in it; so this is that size,
// when the drawn lines agree on it and stand in their places' order (else
// NaN), or 0 with no line drawn.
export function lineCount(page) {
  return regions(page).lines.evaluateAll((els) => {
    if (els.length === 0) return 0;
    const size = Number(els[0].getAttribute("aria-setsize"));
    const places = els.map((el) => Number(el.getAttribute("aria-posinset")));
    const agree = els.every((el) => Number(el.getAttribute("aria-setsize")) === size);
    const inOrder = places.every((at, i) => at >= 1 && at <= size && (i === 0 || at > places[i - 1]));
    return agree && inOrder ? size : NaN;
  });
}

// The page shows a session's lines; this waits until it shows `n` of them.
export async function expectLineCount(page, n, timeout = 10_000) {
  await expect.poll(() => lineCount(page), { timeout, interval: 50 }).toBe(n);
}

export async function lineActions(page) {
  return regions(page).lines.locator(".act").allTextContents();
}



// A press at one point and a release at another, with the pointer moved in
// between as a hand would: a selection drag when it starts on text.
export async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 5 });
  await page.mouse.move(to.x, to.y, { steps: 5 });
  await page.mouse.up();
}

// A point of the dialog's backdrop beside the dialog.
export const BESIDE_DIALOG = Object.freeze({ x: 5, y: 5 });

// A point inside an element, `dx` and `dy` from its top left corner.
export async function pointIn(locator, dx = 20, dy = 10) {
  const box = await locator.boundingBox();
  return { x: box.x + dx, y: box.y + dy };
}

// The preferences record of most tests: no first-run dialog, English, local CSMS.
export const PREFS = Object.freeze({ mode: "csms", version: "1.6", lang: "en" });

// The frames of the host's latest "frames-updated" for a session: what the
// page was last given.
export function latestFrames(ipc, id) {
  const events = ipc.events.filter(
    (e) => e.event === "frames-updated" && e.payload.sessionId === id,
  );
  return events.length ? events.at(-1).payload.frames : [];
}

export const stored = (page) => page.evaluate((key) => localStorage.getItem(key), PREFS_KEY);
export const htmlLang = (page) => page.evaluate(() => document.documentElement.getAttribute("lang"));

// What the form shows: its mode by which address field exists, its version by
// the chosen segment button.
export async function formState(page) {
  const config = regions(page).config;
  const hasPort = (await page.locator("#port").count()) === 1;
  const hasUrl = (await page.locator("#csms-url").count()) === 1;
  const versions = await config.locator(".pyl-seg button.on").allTextContents();
  return {
    mode: hasUrl && !hasPort ? "cp" : hasPort && !hasUrl ? "csms" : "?",
    version: versions.includes("OCPP 2.0.1") ? "2.0.1" : versions.includes("OCPP 1.6J") ? "1.6" : "?",
  };
}

// The page's language, read from a text that differs between the two halves.
export async function pageLang(page) {
  const label = await button(regions(page).config, /^(创建并连接|Create & connect)$/).textContent();
  return label === TEXT.zh.create ? "zh" : "en";
}

// A session whose log holds nested objects, empty arrays and objects, and text
// outside ASCII, as a station sends them.
export async function sessionWithTraffic(page, cpId) {
  const session = await createCsmsSession(page, { cpId });
  const station = await connectStation(session.port, cpId);
  afterTest(() => station.close());
  await station.call("BootNotification", { chargePointVendor: "桩厂", chargePointModel: "M" });
  await station.call("Heartbeat", {});
  await station.call("DataTransfer", {
    vendorId: "peer",
    data: JSON.stringify({ note: "中文 ✓", list: [], map: {} }),
  });
  await station.call("MeterValues", {
    connectorId: 1,
    meterValue: [{ timestamp: new Date().toISOString(), sampledValue: [] }],
  });
  return { ...session, station };
}
