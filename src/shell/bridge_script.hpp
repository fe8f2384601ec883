// The page-side runtime, injected at document start into the top frame of
// the interface's own origin. It defines the frozen bridge object
// window.__TORVANE__:
//   invoke(command, args = {})  -> Promise: the reply's value, or rejected
//                                  with the command's error text (a string)
//   listen(event, callback)     -> Promise<unlisten>; callback({event, payload})
//   dialog.open(options)        -> Promise: path, list of paths, or null
// and the non-writable window.__torvane_deliver__(event, payloadJson) through
// which the native side pushes events. Replies come back as text: "1" and the
// value's JSON, or "0" and the error text.
//
// The message handler is reachable from every frame, and the native side
// cannot tell which frame a message came from. So every message carries a
// token that only this script knows (the window's own, spliced into the
// script's text): a child frame posting to its own handler has none. The
// script takes its handler's postMessage before any page script runs and
// writes the token only into its own object literals, so no page code can
// read it on the way.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace torvane::shell {

inline constexpr char kMessageHandlerName[] = "torvane";
inline constexpr std::string_view kTokenPlaceholder = "@PAGE-TOKEN@";

inline constexpr std::string_view kBridgeScript = R"js((() => {
  "use strict";
  if (window.top !== window || !String(location.href).startsWith("app://localhost/")) return;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.torvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = "@PAGE-TOKEN@";
  const listeners = new Map();
  let nextListener = 1;

  const decode = (reply) => {
    if (typeof reply !== "string" || reply.length === 0) {
      throw "malformed reply from the desktop layer";
    }
    if (reply[0] === "1") return JSON.parse(reply.slice(1));
    throw reply.slice(1);
  };
  const call = (message) => post(message).then(decode);

  const invoke = (command, args) => {
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(error);
    }
    return call({ kind: "invoke", command: String(command), args: text === undefined ? "null" : text, token });
  };

  const forget = (name, id) => {
    const group = listeners.get(name);
    if (!group) return;
    group.delete(id);
    if (group.size === 0) listeners.delete(name);
  };

  const listen = (event, callback) => {
    if (typeof callback !== "function") {
      return Promise.reject(new TypeError("listen needs a callback function"));
    }
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    let live = true;
    const unlisten = () => {
      if (!live) return;
      live = false;
      forget(name, id);
      post({ kind: "unlisten", event: name, token }).catch(() => {});
    };
    return call({ kind: "listen", event: name, token }).then(() => unlisten, (error) => {
      live = false;
      forget(name, id);
      throw error;
    });
  };

  const deliver = (event, payload) => {
    const group = listeners.get(event);
    if (!group) return;
    const value = JSON.parse(payload);
    for (const callback of [...group.values()]) {
      try {
        callback(Object.freeze({ event, payload: value }));
      } catch (error) {
        console.error(error);
      }
    }
  };

  const open = (options) => {
    const given = options == null ? {} : options;
    return call({
      kind: "open",
      directory: given.directory === true,
      multiple: given.multiple === true,
      title: typeof given.title === "string" ? given.title : "",
      defaultPath: typeof given.defaultPath === "string" ? given.defaultPath : "",
      token,
    });
  };

  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__torvane_deliver__", fixed(deliver));
  Object.defineProperty(window, "__TORVANE__", fixed(Object.freeze({
    invoke,
    listen,
    dialog: Object.freeze({ open }),
  })));
})();
)js";

// The runtime with `token` in place. The token is spliced into script text,
// so it may hold only letters, digits and "-".
inline std::string bridge_script(std::string_view token) {
  for (char c : token) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!plain) throw std::logic_error("a page token holds only letters, digits and -");
  }
  std::string script(kBridgeScript);
  script.replace(script.find(kTokenPlaceholder), kTokenPlaceholder.size(), token);
  return script;
}

// Run by the native side for each pushed event; `event` and `payload` arrive
// as string arguments, never as script text.
inline constexpr char kDeliverFunction[] = "window.__torvane_deliver__(event, payload);";

}  // namespace torvane::shell
