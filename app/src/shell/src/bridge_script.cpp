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

  function deliver(text) {
    const message = JSON.parse(text);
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
