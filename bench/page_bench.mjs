// Page benchmark: how long a frame that a real station sends takes to become a
// painted line of the page's log, at 1,000, 5,000 and 20,000 records, the
// page's heap at 20,000, and how fast the page answers a key while a station
// floods it. Debian's Chromium against the release bridge host.
//
// Method. The station is a plain WebSocket client in this process; it sends
// a DataTransfer CALL carrying a unique mark. In the page a MutationObserver on
// the log sees the line with that mark arrive; it then waits for the next
// animation frame and, through a message posted from that frame's callback,
// for the task after it, which runs once the frame has been painted. That
// moment and the station's send time are both read as
// performance.timeOrigin + performance.now() (milliseconds since the epoch).
// The two clocks are tied together by ping-pong: the page's clock is read
// between two readings of ours, and the offset of the round trip with the
// least delay (a fraction of a millisecond) is taken. The medians of four pieces
// split the delay: host to page (the native side and the socket, up to the
// arrival of the "frames-updated" that carries the line), the page's JSON.parse
// of it, the page's render up to the DOM change, and the frame up to its paint.
//
// Usage: node bench/page_bench.mjs  (after `make bench` built the release preset)
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
process.env.PYLONNE_BRIDGE_HOST ||= path.join(repoRoot, "build/release/tools/bridge-host/bridge-host");
process.env.PYLONNE_PAGE_DIR ||= path.join(repoRoot, "build/release/app/src/shell/ui-dist");

const { launchBrowser, openPage, pickFreePort, withTimeout } = await import(
  "../ui/e2e/support/browser.js"
);
const WebSocket = createRequire(path.join(repoRoot, "tests/peers/package.json"))("ws");

const SIZES = [1_000, 5_000, 20_000];
const PROBES = 15;
const GOALS = { 5_000: 50, 20_000: 200 };
const now = () => performance.timeOrigin + performance.now();

// A station that keeps many calls in flight, so a fill is bounded by the
// program, not by round trips.
async function station(port, cpId) {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/${cpId}`, ["ocpp1.6"]);
  await withTimeout(new Promise((res, rej) => (ws.once("open", res), ws.once("error", rej))), 10_000, "station");
  const waiting = new Map();
  let n = 0;
  ws.on("message", (data) => {
    const [type, id] = JSON.parse(String(data));
    if (type === 2) ws.send(JSON.stringify([3, id, {}]));
    else waiting.get(id)?.();
    waiting.delete(id);
  });
  return {
    call(action, payload) {
      const id = `b${++n}`;
      const answered = new Promise((resolve) => waiting.set(id, resolve));
      ws.send(JSON.stringify([2, id, action, payload]));
      return answered;
    },
    async calls(count, inFlight = 64) {
      let next = 0;
      const worker = async () => {
        while (next < count) {
          next += 1;
          await this.call("Heartbeat", {});
        }
      };
      await Promise.all(Array.from({ length: inFlight }, worker));
    },
    close: () => ws.close(),
  };
}

// Offset to add to the page's epoch clock to get ours.
async function clockOffset(page) {
  let best = { rtt: Infinity, offset: 0 };
  for (let i = 0; i < 30; i += 1) {
    const t0 = now();
    const p = await page.evaluate(() => performance.timeOrigin + performance.now());
    const t1 = now();
    if (t1 - t0 < best.rtt) best = { rtt: t1 - t0, offset: (t0 + t1) / 2 - p };
  }
  return best;
}

// How many lines the log holds: only the lines near view are drawn, and each
// tells the size of the whole list.
const logSize = () => Number(document.querySelector(".pyl-log .pyl-line")?.getAttribute("aria-setsize") ?? 0);
const lineCount = (page) => page.evaluate(logSize);

async function waitForLines(page, count, ms) {
  await page.waitForFunction(`(${logSize})() >= ${count}`, null, { timeout: ms, polling: 100 });
}

// Arms the page to stamp the painted arrival of the line with `mark`.
function armProbe(page, mark) {
  return page.evaluate((m) => {
    window.__probe = new Promise((resolve) => {
      const log = document.querySelector(".pyl-log");
      const seen = () => {
        const lines = log.querySelectorAll(".pyl-line");
        for (let i = lines.length - 1; i >= Math.max(0, lines.length - 4); i -= 1) {
          if (lines[i].textContent.includes(m)) return true;
        }
        return false;
      };
      const observer = new MutationObserver(() => {
        if (!seen()) return;
        observer.disconnect();
        const committed = performance.now();
        const { received, parsed } = window.__framesStamp;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            const painted = performance.now();
            const epoch = (t) => performance.timeOrigin + t;
            resolve({ received: epoch(received), parsed: epoch(parsed), committed: epoch(committed), painted: epoch(painted) });
          };
          channel.port2.postMessage(null);
        });
      });
      observer.observe(log, { childList: true, subtree: true, characterData: true });
    });
  }, mark);
}

async function probe(page, peer, offset, i) {
  const mark = `probe-${i}-${Math.random().toString(36).slice(2, 8)}`;
  await armProbe(page, mark);
  const sent = now();
  await peer.call("DataTransfer", { vendorId: "bench", messageId: "probe", data: mark });
  const t = await withTimeout(page.evaluate(() => window.__probe), 30_000, "probe line");
  return {
    total: t.painted + offset - sent,
    delivery: t.received + offset - sent,
    parse: t.parsed - t.received,
    render: t.committed - t.parsed,
    paint: t.painted - t.committed,
  };
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p90: at(0.9), max: s.at(-1) };
};

// Input latency while the station floods: the delay from a key's creation to
// its handler, for a key pressed every 100 ms.
async function inputDuringFlood(page, peer, calls) {
  await page.evaluate(() => {
    window.__keyDelays = [];
    document.addEventListener("keydown", (e) => {
      window.__keyDelays.push(performance.now() - e.timeStamp);
    });
  });
  let flooding = true;
  const flood = peer.calls(calls).finally(() => (flooding = false));
  let presses = 0;
  while (flooding && presses < 200) {
    await page.keyboard.press("Shift");
    presses += 1;
    await new Promise((r) => setTimeout(r, 100));
  }
  await flood;
  return page.evaluate(() => window.__keyDelays);
}

async function main() {
  const browser = await launchBrowser();
  const env = await openPage(browser, {
    prefs: { mode: "csms", version: "1.6", lang: "en" },
    viewport: { width: 1440, height: 900 },
    ipc: false,
  });
  const { page, context } = env;
  const rows = [];
  let heap = null;
  let keys = null;
  try {
    const port = await pickFreePort();
    await page.locator("#port").fill(String(port));
    await page.getByRole("button", { name: "Create & connect", exact: true }).click();
    await page.locator(".pyl-pill", { hasText: "LISTENING" }).waitFor({ timeout: 10_000 });
    const peer = await station(port, "CP-SIM-0001");
    await page.locator(".pyl-pill", { hasText: "ONLINE" }).waitFor({ timeout: 10_000 });
    const { offset, rtt } = await clockOffset(page);

    for (const size of SIZES) {
      const have = await lineCount(page);
      // Each answered call is two records; the probes add two each.
      const missing = Math.max(0, size - have - 2 * PROBES);
      const calls = Math.ceil(missing / 2);
      if (size === 20_000) keys = await inputDuringFlood(page, peer, calls);
      else await peer.calls(calls);
      await waitForLines(page, have + 2 * calls, 120_000);
      await page.waitForTimeout(300);
      const samples = [];
      for (let i = 0; i < PROBES; i += 1) samples.push(await probe(page, peer, offset, i));
      const part = (k) => stats(samples.map((x) => x[k])).median;
      rows.push({
        size: await lineCount(page),
        ...stats(samples.map((x) => x.total)),
        delivery: part("delivery"),
        parse: part("parse"),
        render: part("render"),
        paint: part("paint"),
      });
    }

    const cdp = await context.newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const usage = await cdp.send("Runtime.getHeapUsage");
    heap = { used: usage.usedSize, total: usage.totalSize };
    peer.close();
    console.log(`clock tie: round trip ${rtt.toFixed(2)} ms`);
  } finally {
    await env.close();
    await browser.close();
  }

  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log("\nPage: station send to painted log line (release bridge host, Chromium)");
  console.log(
    "| records | median | p90 | max | goal | host to page | JSON.parse | render | paint |",
  );
  console.log("|---|---|---|---|---|---|---|---|---|");
  for (const r of rows) {
    const goalSize = SIZES.find((s) => Math.abs(r.size - s) <= 2 * PROBES + 4);
    const goal = GOALS[goalSize] ? `< ${GOALS[goalSize]} ms` : "";
    console.log(
      `| ${r.size.toLocaleString("en")} | ${ms(r.median)} | ${ms(r.p90)} | ${ms(r.max)} | ${goal} | ` +
        `${ms(r.delivery)} | ${ms(r.parse)} | ${ms(r.render)} | ${ms(r.paint)} |`,
    );
  }
  if (heap) {
    console.log(
      `\nPage heap at ${rows.at(-1).size.toLocaleString("en")} records: ${(heap.used / 2 ** 20).toFixed(1)} MiB used of ${(heap.total / 2 ** 20).toFixed(1)} MiB`,
    );
  }
  if (keys?.length) {
    const k = stats(keys);
    console.log(
      `Key handler delay during the flood to 20,000 (${keys.length} keys): median ${ms(k.median)}, p90 ${ms(k.p90)}, max ${ms(k.max)}`,
    );
  }
}

await withTimeout(main(), 600_000, "page benchmark");
process.exit(0);
