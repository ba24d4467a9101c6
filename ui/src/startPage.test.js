import { describe, expect, it } from "vitest";

import html from "../index.html?raw";

// The start page is what the hidden window paints first, before any script runs.
const doc = new DOMParser().parseFromString(html, "text/html");

describe("start page", () => {
  it("carries its fixed head and the splash inside root", () => {
    expect(doc.documentElement.getAttribute("lang")).toBe("zh-CN");
    expect(doc.title).toBe("Pylonne \u2014 Brenwick");
    expect(doc.querySelector('meta[name="color-scheme"]').content).toBe("light");
    expect(doc.querySelector('script[type="module"]')).not.toBeNull();

    const boot = doc.querySelector("#root > #boot");
    expect(boot).not.toBeNull();
    expect(boot.querySelector(".boot-title").textContent).toBe("Pylonne");
    expect(boot.querySelector(".boot-line").textContent).toBe("正在启动本地运行环境\u2026");
    expect(boot.querySelector(".boot-bar > i")).not.toBeNull();
    const mark = boot.querySelector(".boot-mark svg");
    expect(mark.getAttribute("viewBox")).toBe("0 0 64 64");
    expect(mark.getAttribute("aria-hidden")).toBe("true");
    const paths = mark.querySelectorAll("path");
    expect(paths).toHaveLength(1);
    expect(paths[0].getAttribute("fill")).toBe("#ffffff");
    expect(paths[0].getAttribute("d")).toBe("M37.2 6 L18.4 34.4 H30.2 L26.4 58 L45.6 29.2 H33.4 Z");
  });

  it("paints the splash's ground with the window's colour and needs no other file", () => {
    const styles = [...doc.querySelectorAll("head style")].map((s) => s.textContent).join("\n");
    expect(styles).toMatch(/body\s*\{[^}]*background:\s*#f4f8fc/);
    expect(styles).toMatch(/@media \(prefers-reduced-motion: reduce\)/);
    expect(doc.querySelectorAll('link[rel="stylesheet"]')).toHaveLength(0);
  });
});
