#include "shell/page/bridge_script.h"

#include "host/command_call.h"

#include <nlohmann/json.hpp>

namespace tavrin::shell {

// NOTE: every answer comes back as an envelope that also says how many
// messages each channel has been sent so far; the promise settles only after
// the page has seen them all, so progress can never trail the answer.
//
// A call over the bridge's size limit is refused here already, so it never
// crosses to the shell's process. The limit counts UTF-8 bytes and a text's
// length counts UTF-16 units, of which each takes at least one byte: what
// is refused here the bridge would refuse too.
std::string bridge_script(std::string_view page_key)
{
    constexpr std::string_view k_opening = R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrinHost;
  if (!handler || window.__tavrinHost) return;
  const pageKey = ")JS";
    // The key is hexadecimal digits: nothing in it needs escaping.
    constexpr std::string_view k_limits = R"JS(";
  const maxCallUnits = )JS";
    constexpr std::string_view k_oversized = R"JS(;
  const oversizedCall = )JS";
    constexpr std::string_view k_rest = R"JS(;
  const channels = new Map();
  let nextChannel = 1;

  class Channel {
    constructor(onMessage) {
      if (typeof onMessage !== "function") throw new TypeError("A channel needs a function to receive its messages");
      const id = nextChannel++;
      channels.set(id, { onMessage, received: 0, early: new Map(), waiters: [] });
      Object.defineProperty(this, "id", { value: id });
      Object.freeze(this);
    }
    toJSON() { return { __tavrinChannel: this.id }; }
  }

  function deliver(id, seq, text) {
    const channel = channels.get(id);
    if (!channel) return;
    channel.early.set(seq, text);
    while (channel.early.has(channel.received)) {
      const next = channel.early.get(channel.received);
      channel.early.delete(channel.received);
      channel.received += 1;
      try { channel.onMessage(JSON.parse(next)); } catch (error) { setTimeout(() => { throw error; }); }
    }
    channel.waiters = channel.waiters.filter((waiter) => {
      if (channel.received < waiter.count) return true;
      waiter.resume();
      return false;
    });
  }

  function caughtUp(id, count) {
    const channel = channels.get(id);
    if (!channel || channel.received >= count) return Promise.resolve();
    return new Promise((resume) => channel.waiters.push({ count, resume }));
  }

  function invoke(command, args) {
    if (typeof command !== "string") return Promise.reject("A command name must be a text");
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject("The arguments of " + command + " cannot be sent: " + error.message);
    }
    if (text.length > maxCallUnits) return Promise.reject(oversizedCall);
    return handler.postMessage({ command, args: text, pageKey }).then(async (envelope) => {
      const answer = JSON.parse(envelope);
      await Promise.all(Object.entries(answer.channels).map(([id, count]) => caughtUp(Number(id), count)));
      if (answer.ok) return JSON.parse(answer.value);
      throw answer.error;
    });
  }

  Object.defineProperty(window, "__tavrinHost", {
    value: Object.freeze({ invoke, Channel, deliver }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)JS";
    std::string script(k_opening);
    script += page_key;
    script += k_limits;
    script += std::to_string(host::k_max_call_bytes);
    script += k_oversized;
    script += nlohmann::json(std::string(host::k_oversized_call_text)).dump();
    script += k_rest;
    return script;
}

} // namespace tavrin::shell
