import { useLayoutEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { bootstrap } from "./bootstrap.jsx";

const SPLASH = '<div id="root"><div id="boot"><div class="boot-title">Pylonne</div></div></div>';

describe("bootstrap", () => {
  let log;
  let root;
  let mounts;

  function Probe() {
    // Strict mode mounts twice in development; one log entry is enough.
    useLayoutEffect(() => {
      mounts += 1;
      if (!log.includes("commit")) log.push("commit");
    }, []);
    return <main id="page">page</main>;
  }

  beforeEach(() => {
    vi.useFakeTimers();
    log = [];
    mounts = 0;
    document.body.innerHTML = SPLASH;
    const lookup = document.getElementById.bind(document);
    vi.spyOn(document, "getElementById").mockImplementation((id) => {
      if (id === "boot") log.push("remove boot");
      return lookup(id);
    });
  });

  afterEach(() => {
    root?.unmount();
    root = undefined;
    delete window.__native;
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("commits the first render, then drops the splash, then asks for the window twice", () => {
    window.__native = {
      invoke: vi.fn((cmd, args) => {
        log.push(cmd);
        expect(args).toEqual({});
        expect(document.getElementById("page")).not.toBeNull();
        return Promise.resolve(null);
      }),
      listen: vi.fn(),
    };

    root = bootstrap(Probe);
    // The first commit is synchronous: the page is there before bootstrap returns.
    expect(document.getElementById("page")).not.toBeNull();
    expect(document.querySelector("#boot")).toBeNull();
    expect(log).toEqual(["commit", "remove boot"]);
    expect(mounts).toBe(2); // mounted inside strict mode

    vi.advanceTimersByTime(0);
    expect(log).toEqual(["commit", "remove boot", "window_ready"]);
    vi.advanceTimersByTime(59);
    expect(window.__native.invoke).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(log).toEqual(["commit", "remove boot", "window_ready", "window_ready"]);
    vi.advanceTimersByTime(10000);
    expect(window.__native.invoke).toHaveBeenCalledTimes(2);
  });

  it("removes a splash that the first commit did not replace", () => {
    document.body.innerHTML = '<div id="root"></div><div id="boot"></div>';
    window.__native = { invoke: () => Promise.resolve(null), listen: vi.fn() };
    root = bootstrap(Probe);
    expect(document.querySelector("#boot")).toBeNull();
  });

  const failures = [
    ["rejects", () => ({ invoke: vi.fn(() => Promise.reject("窗口不可用")), listen: vi.fn() })],
    [
      "throws",
      () => ({
        invoke: vi.fn(() => {
          throw new Error("boom");
        }),
        listen: vi.fn(),
      }),
    ],
    ["is missing", () => undefined],
  ];

  it.each(failures)("ignores a door that %s", async (_, make) => {
    const door = make();
    if (door) window.__native = door;
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      root = bootstrap(Probe);
      await vi.advanceTimersByTimeAsync(100);
      await vi.runAllTimersAsync();
      expect(document.getElementById("page")).not.toBeNull();
      expect(unhandled).not.toHaveBeenCalled();
      // A failed first call neither stops the second nor adds a retry.
      if (door) expect(door.invoke).toHaveBeenCalledTimes(2);
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
