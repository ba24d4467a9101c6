// The page's `window.__native` for a browser outside the window program: the same
// calls and events as the window's bridge script, carried over the bridge host's
// WebSocket on the page's own origin. Passed to `addInitScript`, so it runs before
// any page script and must not close over anything.
export function installNativeDoor() {
  if (window.__native) return;
  const listeners = new Map();
  const pending = new Map();
  const waiting = [];
  let nextId = 1;
  let closedText = null;
  // What the page asked and what it was answered, for the tests to read; the
  // page never sees it.
  const calls = [];
  Object.defineProperty(window, "__nativeCalls", { value: calls, enumerable: false });

  function errorText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  // Every call still waiting is refused once the bridge is gone, so no promise is
  // left unsettled.
  function fail(text) {
    if (closedText !== null) return;
    closedText = text;
    waiting.length = 0;
    for (const call of pending.values()) call.reject(text);
    pending.clear();
  }

  const socket = new WebSocket(`ws://${location.host}/ipc`);
  socket.addEventListener("open", () => {
    for (const text of waiting.splice(0)) socket.send(text);
  });
  socket.addEventListener("close", () => fail("bridge connection closed"));
  socket.addEventListener("error", () => fail("bridge connection failed"));
  // When the latest "frames-updated" came in and when its text was read, for
  // the benchmark's split of a line's delay; the page never sees it.
  const framesStamp = { received: 0, parsed: 0 };
  Object.defineProperty(window, "__framesStamp", { value: framesStamp, enumerable: false });
  socket.addEventListener("message", (message) => {
    const received = performance.now();
    let reply;
    try {
      reply = JSON.parse(message.data);
    } catch {
      return;
    }
    if (reply.event === "frames-updated") {
      framesStamp.received = received;
      framesStamp.parsed = performance.now();
    }
    if (typeof reply.event === "string") {
      const set = listeners.get(reply.event);
      if (!set) return;
      for (const fn of [...set]) {
        try {
          fn(reply.payload);
        } catch (e) {
          console.error(e);
        }
      }
      return;
    }
    const call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (Object.prototype.hasOwnProperty.call(reply, "ok")) call.resolve(reply.ok);
    else call.reject(reply.err);
  });

  function invoke(cmd, args) {
    if (closedText !== null) return Promise.reject(closedText);
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    const record = { cmd: String(cmd), args: JSON.stringify(args === undefined ? {} : args) };
    calls.push(record);
    return new Promise((resolve, reject) => {
      pending.set(id, {
        resolve: (v) => {
          record.ok = v;
          resolve(v);
        },
        reject: (e) => {
          record.err = e;
          reject(e);
        },
      });
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else waiting.push(text);
    });
  }

  function listen(name, fn) {
    if (typeof fn !== "function") throw new TypeError("listen needs a function");
    const key = String(name);
    let set = listeners.get(key);
    if (!set) listeners.set(key, (set = new Set()));
    const entry = (payload) => fn(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  Object.defineProperty(window, "__native", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}

// What a test wants the page to find before its script runs. Applied on the first
// document of the tab only, so a reload sees what the page itself stored.
export function seedPage({ storage, languages, language }) {
  if (storage !== undefined && !sessionStorage.getItem("__e2e_seeded")) {
    sessionStorage.setItem("__e2e_seeded", "1");
    for (const [key, value] of Object.entries(storage)) {
      if (value === null) localStorage.removeItem(key);
      else localStorage.setItem(key, value);
    }
  }
  if (languages !== undefined) {
    Object.defineProperty(Navigator.prototype, "languages", {
      get: () => (languages === null ? undefined : Object.freeze([...languages])),
      configurable: true,
    });
  }
  if (language !== undefined) {
    Object.defineProperty(Navigator.prototype, "language", {
      get: () => (language === null ? undefined : language),
      configurable: true,
    });
  }
}
