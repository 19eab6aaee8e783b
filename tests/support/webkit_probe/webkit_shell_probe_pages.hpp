#pragma once
// The pages and scripts the WebKit shell probe shows, one pair a page kind
// (see webkit_shell_probe.cpp for what each page does).

#include <string_view>

namespace ql::webkit_probe {

inline constexpr std::string_view kProbePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<style>html,body{margin:0;background:transparent}
#box{position:absolute;left:0;top:0;width:120px;height:40px;background:rgb(255,0,0)}</style>
</head><body><div id="box"></div><script src="/probe.js"></script></body></html>)HTML";

inline constexpr std::string_view kProbeScript = R"JS((async () => {
  const handler = window.webkit.messageHandlers.ql;
  const call = async (cmd, args) => JSON.parse(String(await handler.postMessage(JSON.stringify({ kind: "invoke", cmd, args }))));
  const host = window.__QL_HOST__;
  if (location.search.includes("bench")) {
    for (;;) await call("bench", {});
  }
  if (location.search.includes("stress")) {
    let events = 0;
    window.__QL_BRIDGE__ = { event() { events += 1; } };
    await handler.postMessage(JSON.stringify({ kind: "listen", event: "stress-tick" }));
    for (;;) await call("ping", { events });
  }
  if (location.search.includes("shrink")) {
    const box = document.getElementById("box");
    box.style.width = "200px";
    box.style.height = "60px";
    window.__QL_BRIDGE__ = {
      async event(name) {
        if (name !== "probe-shrink") return;
        box.style.height = "20px";
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        await call("shrunk", {});
      },
    };
    await handler.postMessage(JSON.stringify({ kind: "listen", event: "probe-shrink" }));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await call("report", { page: "shrink" });
    return;
  }
  if (location.search.includes("close")) {
    const answers = !location.search.includes("close-hang");
    window.__QL_BRIDGE__ = {
      async event(name) {
        if (name !== "window-close-requested" || !answers) return;
        await call("closing", {});
        await handler.postMessage(JSON.stringify({ kind: "window", op: "destroy" }));
      },
    };
    await handler.postMessage(JSON.stringify({ kind: "listen", event: "window-close-requested" }));
    await call("report", { page: "close" });
    return;
  }
  const reply = await call("ping", { from: host ? host.label : null });
  const pong = reply.ok && reply.value && reply.value.pong === true;
  document.getElementById("box").style.background = pong ? "rgb(0,255,0)" : "rgb(0,0,255)";
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await call("report", { host, reply, transparentBody: getComputedStyle(document.body).backgroundColor });
  const got = [];
  let wanted = 0;
  let done;
  const allWanted = new Promise((r) => (done = r));
  window.__QL_BRIDGE__ = { event(name, payload) { got.push([name, payload.n]); if (name === "probe-wanted" && ++wanted === 3) done(); } };
  await handler.postMessage(JSON.stringify({ kind: "listen", event: "probe-wanted" }));
  await call("listening", {});
  await Promise.race([allWanted, new Promise((r) => setTimeout(r, 30000))]);
  await call("events", { got });
})();
)JS";

inline constexpr std::string_view kOpaquePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>opaque</title>
<style>html,body{margin:0;background:transparent}
#field{position:absolute;left:300px;top:100px;width:200px;height:30px}</style>
</head><body><input id="field" value="some text"><script src="/opaque.js"></script></body></html>)HTML";

inline constexpr std::string_view kOpaqueScript = R"JS((async () => {
  const handler = window.webkit.messageHandlers.ql;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await handler.postMessage(JSON.stringify({ kind: "invoke", cmd: "report", args: { page: "opaque" } }));
})();
)JS";


inline constexpr std::string_view kDrawnPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>drawn</title></head>
<body><p>drawn</p><script src="/drawn.js"></script></body></html>)HTML";

inline constexpr std::string_view kDrawnScript = R"JS((async () => {
  const handler = window.webkit.messageHandlers.ql;
  const call = (cmd, args) => handler.postMessage(JSON.stringify({ kind: "invoke", cmd, args }));
  const label = window.__QL_HOST__.label;
  await call("drawn_loaded", { label });
  if (label === "silent") return;
  await new Promise((r) => setTimeout(r, 700));
  await call("drawn_said", { label });
  await handler.postMessage(JSON.stringify({ kind: "window", op: "show" }));
})();
)JS";

inline constexpr std::string_view kFrontPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>front</title>
<style>html,body{margin:0;background:rgb(200,0,40)}</style></head>
<body><script src="/front.js"></script></body></html>)HTML";

inline constexpr std::string_view kFrontScript = R"JS((async () => {
  const handler = window.webkit.messageHandlers.ql;
  const call = async (cmd, args) => JSON.parse(String(await handler.postMessage(JSON.stringify({ kind: "invoke", cmd, args }))));
  if (window.__QL_HOST__.label === "held") {
    while ((await call("front_mapped", {})).value !== true) await new Promise((r) => setTimeout(r, 100));
  }
  await handler.postMessage(JSON.stringify({ kind: "window", op: "show" }));
})();
)JS";

}  // namespace ql::webkit_probe
