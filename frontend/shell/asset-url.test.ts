import { describe, expect, it } from "vitest";
import { assetUrl } from "./asset-url";

describe("media addresses", () => {
  it.each([
    [{ protocol: "ql:", search: "" }, "/home/a b/rec #1.wav", "asset://localhost/home/a%20b/rec%20%231.wav"],
    [{ protocol: "http:", search: "" }, "/data/r.wav", "/asset/data/r.wav"],
    // The test bridge's token goes along: a media element cannot send headers.
    [{ protocol: "http:", search: "?label=dashboard&token=t%2B1" }, "/data/r.wav", "/asset/data/r.wav?token=t%2B1"],
  ])("%j %s → %s", (location, path, url) => {
    expect(assetUrl(path, location)).toBe(url);
  });
});
