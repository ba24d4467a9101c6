// The page's one door to the native side. Nothing else on the page touches
// window.__native, so tests can swap the door for one that speaks to a test host.

function door() {
  const native = window.__native;
  if (!native) throw new Error("native bridge unavailable");
  return native;
}

// Settles once: with the command's result, or rejected with its error text.
export function invoke(cmd, args = {}) {
  try {
    return Promise.resolve(door().invoke(cmd, args));
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

// Returns the function that stops listening.
export function listen(name, fn) {
  return door().listen(name, fn);
}

// Like `listen`, but a listener that cannot be registered (no native side, as
// in a plain browser) leaves the page usable: there is just nothing to hear.
export function subscribe(name, fn) {
  try {
    return listen(name, fn);
  } catch {
    return () => {};
  }
}

// The text to show for a failed call: commands reject with their error text.
export function errorText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}

// Asks the native side to show the window; its outcome does not matter, since
// a second call and the native fallback still reveal it.
export function signalWindowReady() {
  invoke("window_ready").catch(() => {});
}

// The system's browser or mail program; rejects when the desktop cannot open it.
export function openUrl(url) {
  return invoke("shell:open_url", { url });
}
