// A stand-in for the core's loopback test bridge, speaking the protocol of
// the bridge module's loopback transport: the built page at "/", commands
// POSTed to "/invoke", events over the WebSocket "/events". It binds
// 127.0.0.1 on a random port, requires the per-run token and refuses a
// foreign Origin, like the real bridge.

import { randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { WebSocketServer } from "ws";

const MEDIA = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

// The policy the desktop host serves the page with.
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
  "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

export async function startFakeCore({ dist, commands = {} }) {
  const token = randomBytes(16).toString("hex");
  const requests = [];
  const invocations = [];
  const sockets = new Set();

  const answer = (cmd, args) => {
    const handler = commands[cmd];
    if (handler === undefined) return { ok: true, value: null };
    try {
      const value = typeof handler === "function" ? handler(args) : handler;
      return { ok: true, value };
    } catch (error) {
      return { ok: false, error: String(error?.message ?? error) };
    }
  };

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push(url.pathname);
    const origin = req.headers.origin;
    const self = `http://${req.headers.host}`;
    if (origin !== undefined && origin !== self) {
      res.writeHead(403).end();
      return;
    }
    if (url.pathname === "/invoke" && req.method === "POST") {
      if (req.headers["x-ql-token"] !== token) {
        res.writeHead(401).end();
        return;
      }
      let body = "";
      for await (const chunk of req) body += chunk;
      const { cmd, args } = JSON.parse(body);
      invocations.push({ cmd, args });
      res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(answer(cmd, args)));
      return;
    }
    const rel = url.pathname === "/" ? "/index.html" : url.pathname;
    const file = path.join(dist, path.normalize(rel));
    if (!file.startsWith(dist + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const data = await readFile(file);
      const headers = { "content-type": MEDIA[path.extname(file)] ?? "application/octet-stream" };
      if (rel.endsWith(".html")) headers["content-security-policy"] = CONTENT_SECURITY_POLICY;
      res.writeHead(200, headers).end(data);
    } catch {
      res.writeHead(404).end();
    }
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const origin = req.headers.origin;
    if (url.pathname !== "/events" || url.searchParams.get("token") !== token || (origin && origin !== `http://${req.headers.host}`)) {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      sockets.add(ws);
      ws.on("close", () => sockets.delete(ws));
      // Events a page emits reach every page, the sender included.
      ws.on("message", (data) => {
        const { emit, payload } = JSON.parse(String(data));
        broadcast(emit, payload);
      });
    });
  });

  const broadcast = (event, payload) => {
    const text = JSON.stringify({ event, payload });
    for (const ws of sockets) ws.send(text);
  };

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    token,
    requests,
    invocations,
    broadcast,
    pageUrl: (label) => `http://127.0.0.1:${port}/index.html?label=${encodeURIComponent(label)}&token=${token}`,
    close: async () => {
      for (const ws of sockets) ws.terminate();
      wss.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
