// Log export through the host's save dialog and writer: the file as written,
// byte for byte, and a cancelled dialog.
import { readFileSync } from "node:fs";
import path from "node:path";

import { describe, expect, test } from "vitest";

import { useBrowser } from "./support/harness.js";
import {
  PREFS,
  button,
  en,
  expectToast,
  latestFrames,
  nativeCalls,
  regions,
  sessionWithTraffic,
} from "./support/page.js";

const open = useBrowser();

describe("export", () => {
  test("writes the page's list as two-space JSON, byte for byte", async () => {
    const { page, ipc } = await open({ prefs: PREFS });
    const { id } = await sessionWithTraffic(page, "CP-EXP-1");
    await expect.poll(() => latestFrames(ipc, id).filter((f) => f.dir !== "sys").length).toBe(8);
    const frames = latestFrames(ipc, id);
    await expect.poll(() => regions(page).lines.count()).toBe(frames.length);

    const before = Date.now();
    await button(regions(page).work, en.export).click();
    await expectToast(page, en.exported);
    const after = Date.now();

    const [dialog] = await ipc.invoke("shell:test_save_dialogs");
    expect(dialog.filters).toEqual([{ name: "JSON", extensions: ["json"] }]);
    const ms = Number(/^ocpp-log-(\d+)\.json$/.exec(dialog.defaultPath)?.[1]);
    expect(ms).toBeGreaterThanOrEqual(before);
    expect(ms).toBeLessThanOrEqual(after);
    const [written] = await ipc.invoke("shell:test_written_files");
    expect(path.basename(written)).toBe(dialog.defaultPath);
    const bytes = readFileSync(written);
    expect(bytes.toString("utf8")).toBe(JSON.stringify(frames, null, 2));
    expect(Buffer.compare(bytes, Buffer.from(JSON.stringify(frames, null, 2), "utf8"))).toBe(0);
  });

  test("a cancelled dialog writes and shows nothing", async () => {
    const { page, ipc } = await open({ prefs: { ...PREFS, lang: "zh" } });
    await sessionWithTraffic(page, "CP-EXP-2");
    await ipc.invoke("shell:test_set_save_result", { cancel: true });
    // The notice of the create has to be gone first.
    await expect.poll(() => regions(page).toast.count(), { timeout: 6_000 }).toBe(0);
    await button(regions(page).work, "导出日志").click();
    await expect.poll(async () => (await ipc.invoke("shell:test_save_dialogs")).length).toBe(1);
    await page.waitForTimeout(500);
    expect(await regions(page).toast.count()).toBe(0);
    expect(await ipc.invoke("shell:test_written_files")).toEqual([]);
    expect((await nativeCalls(page)).some((c) => c.cmd === "shell:write_text_file")).toBe(false);
  });
});
