import { describe, expect, it } from "vitest";
import { assetUrl } from "./asset-url";
import { createLoopbackTransport, createNativeTransport } from "./bridge";

describe("media addresses", () => {
  it.each([
    // No media route: the shell's own scheme.
    [null, "/home/a b/rec #1.wav", "asset://localhost/home/a%20b/rec%20%231.wav"],
    // The desktop host's loopback route, with its token (a media element cannot send headers).
    [{ origin: "http://127.0.0.1:4711", token: "t+1" }, "/data/r.m4a", "http://127.0.0.1:4711/asset/data/r.m4a?token=t%2B1"],
    // The test bridge serves media on the page's own origin.
    [{ origin: "", token: "abc" }, "/data/r.wav", "/asset/data/r.wav?token=abc"],
  ])("%j %s → %s", (media, path, url) => {
    expect(assetUrl(path, media)).toBe(url);
  });

  it("takes the route from the desktop host's record and from the bridge's address", () => {
    const g = globalThis as Record<string, unknown>;
    g.__QL_HOST__ = { label: "dashboard", media: { origin: "http://127.0.0.1:9", token: "k" } };
    g.webkit = { messageHandlers: { ql: { postMessage: async () => "{}" } } };
    try {
      expect(createNativeTransport()?.host().media).toEqual({ origin: "http://127.0.0.1:9", token: "k" });
      g.__QL_HOST__ = { label: "dashboard" };
      expect(createNativeTransport()?.host().media).toBeNull();
    } finally {
      delete g.__QL_HOST__;
      delete g.webkit;
      delete g.__QL_BRIDGE__;
    }
    const page = { search: "?label=main&token=t%2B1", protocol: "http:", host: "127.0.0.1:1" } as Location;
    expect(createLoopbackTransport(page)?.host().media).toEqual({ origin: "", token: "t+1" });
  });
});
