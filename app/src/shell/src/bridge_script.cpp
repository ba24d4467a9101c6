/*
 * Holds the page-side door as JavaScript text. It sets up `window.__native` once per page, as a
 * frozen, non-writable property, and talks to the shell through the `pylonne` script message
 * handler. `invoke` numbers each call, posts it, and resolves with the reply's `ok`. A long result
 * is instead fetched once from the path in `okAt` or `okTextAt` and un-gzipped. `listen` adds a
 * payload callback per event name and returns its remover. `_deliver` is the function the shell's
 * `deliver` calls with each event text and `after`.
 */
#include "bridge_script.hpp"

namespace pylonne::shell {

// Each string argument of 64 KB or more is moved out of the JSON into `texts`, and the call is
// then posted as `{call, texts}` instead of a string. For example, `{path: "a", contents: <100000
// chars>}` sends `args {path: "a"}` with `texts {contents}`. For "frames-updated", `wholeList`
// joins the kept list with the new records only when the kept length equals `after`; otherwise it
// returns null and `deliver` answers false. At most four session lists are kept, and the least
// recently stored is dropped first. A listener that throws is logged, and the others still run.
const char* const kBridgeScript = R"JS((() => {
  "use strict";
  if (window.__native) return;
  const channel = window.webkit.messageHandlers.pylonne;
  const listeners = new Map();
  let nextId = 1;

  function errorText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  // A long text argument (a log written to a file) travels as a text of its
  // own beside the call's JSON: written into the JSON, it would be escaped
  // here and read back one character at a time on the other side, which for
  // megabytes took longer than all the rest of the call.
  const LONG_TEXT = 64 * 1024;

  function callMessage(id, cmd, args = {}) {
    const texts = {};
    let plain = args;
    if (args !== null && typeof args === "object" && !Array.isArray(args)) {
      for (const [key, value] of Object.entries(args)) {
        if (typeof value !== "string" || value.length < LONG_TEXT) continue;
        if (plain === args) plain = { ...args };
        delete plain[key];
        texts[key] = value;
      }
    }
    const call = JSON.stringify({ id, cmd: String(cmd), args: plain });
    return plain === args ? call : { call, texts };
  }

  // Settles exactly once: resolved with `ok`, rejected with the `err` text.
  function invoke(cmd, args) {
    const id = nextId++;
    let message;
    try {
      message = callMessage(id, cmd, args);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return channel.postMessage(message).then(
      async (replyText) => {
        const reply = JSON.parse(replyText);
        if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
        // A long result waits to be fetched, once, gzipped: its JSON, or the
        // text itself when the result is a text.
        const at = typeof reply.okTextAt === "string" ? reply.okTextAt : reply.okAt;
        if (typeof at === "string") {
          let text;
          try {
            const fetched = await fetch(at);
            if (!fetched.ok) throw new Error(`the result was lost (${fetched.status})`);
            const plain = fetched.body.pipeThrough(new DecompressionStream("gzip"));
            text = await new Response(plain).text();
          } catch (e) {
            throw errorText(e);
          }
          return at === reply.okTextAt ? text : JSON.parse(text);
        }
        throw reply.err;
      },
      (e) => {
        throw errorText(e);
      },
    );
  }

  // `fn` receives each event's payload; the result stops listening.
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

  // The last list of each session handed to the page. A session's log only
  // grows until it is cleared, so the native side sends a list that continues
  // the one kept here as the records it adds, with `after`, the number of
  // records of the kept list that come first; the page still gets a whole list
  // of its own. A few sessions are kept: for one that is not, such a message
  // is refused, and the native side sends that list whole.
  const KEPT_LISTS = 4;
  const lists = new Map();

  function wholeList(payload, after) {
    const { sessionId } = payload;
    let frames = payload.frames;
    if (after > 0) {
      const kept = lists.get(sessionId);
      if (kept === undefined || kept.length !== after) return null;
      frames = kept.concat(frames);
    }
    lists.delete(sessionId);
    lists.set(sessionId, frames);
    if (lists.size > KEPT_LISTS) lists.delete(lists.keys().next().value);
    // The page gets the kept array itself: it never changes a list it is
    // given, and each list is a new array, so a copy would only be garbage.
    return { frames, sessionId };
  }

  // False for a list that continues one not kept here.
  function deliver(text, after = 0) {
    const message = JSON.parse(text);
    if (message.event === "frames-updated") {
      message.payload = wholeList(message.payload, after);
      if (message.payload === null) return false;
    }
    const set = listeners.get(message.event);
    if (!set) return true;
    for (const fn of [...set]) {
      try {
        fn(message.payload);
      } catch (e) {
        console.error(e);
      }
    }
    return true;
  }

  Object.defineProperty(window, "__native", {
    value: Object.freeze({ invoke, listen, _deliver: deliver }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace pylonne::shell
