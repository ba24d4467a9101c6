#include "bridge_script.hpp"

namespace pylonne::shell {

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

  // Settles exactly once: resolved with `ok`, rejected with the `err` text.
  function invoke(cmd, args) {
    const id = nextId++;
    let text;
    try {
      text = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    return channel.postMessage(text).then(
      (replyText) => {
        const reply = JSON.parse(replyText);
        if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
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

  // A session's log only grows until it is cleared, and a record's text never
  // changes once logged. So a list whose text begins with the text of the list
  // before it, up to a record's end, is that list and some new records: only
  // those are parsed, and the page still gets a whole list of its own.
  const LIST_HEAD = '{"event":"frames-updated","payload":{"frames":[';
  const LIST_TAIL = '],"sessionId":';
  let lastList = null;

  function listMessage(text) {
    const tail = text.lastIndexOf(LIST_TAIL);
    if (!text.startsWith(LIST_HEAD) || tail < LIST_HEAD.length || !text.endsWith("}}")) return null;
    const records = text.slice(LIST_HEAD.length, tail);
    const sessionId = JSON.parse(text.slice(tail + LIST_TAIL.length, text.length - 2));
    const last = lastList;
    let frames;
    if (
      last !== null &&
      last.sessionId === sessionId &&
      last.records.length > 0 &&
      records.startsWith(last.records) &&
      (records.length === last.records.length || records[last.records.length] === ",")
    ) {
      const added = records.length === last.records.length ? [] : JSON.parse(`[${records.slice(last.records.length + 1)}]`);
      frames = last.frames.concat(added);
    } else {
      frames = JSON.parse(`[${records}]`);
    }
    lastList = { sessionId, records, frames };
    return { event: "frames-updated", payload: { frames: frames.slice(), sessionId } };
  }

  function parseMessage(text) {
    try {
      const message = listMessage(text);
      if (message !== null) return message;
    } catch {
      lastList = null;
    }
    return JSON.parse(text);
  }

  function deliver(text) {
    const message = parseMessage(text);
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
