import { describe, expect, it } from "vitest";
import { mediaErrorReason, playRefusalReason } from "./media-error";

describe("why a file cannot be played", () => {
  it.each([
    [{ code: 4, message: "" }, "Its format is not supported here, or the file is missing."],
    [{ code: 3, message: "Your GStreamer installation is missing a plug-in." }, "Its audio or video could not be decoded. Your GStreamer installation is missing a plug-in."],
    [{ code: 2, message: "" }, "The file could not be read."],
    // The address's per-run token never reaches the screen.
    [{ code: 2, message: "failed http://127.0.0.1:9/asset/a.m4a?token=abc123 (404)" }, "The file could not be read. failed http://127.0.0.1:9/asset/a.m4a?token=… (404)"],
    [{ name: "NotSupportedError", message: "The operation is not supported." }, "NotSupportedError. The operation is not supported."],
    [null, "The player gave no reason."],
  ])("%j → %s", (error, reason) => {
    expect(mediaErrorReason(error)).toBe(reason);
  });

  it("a refused play() is the file's fault only when the element has an error or the source is unsupported", () => {
    const unsupported = Object.assign(new Error("The operation is not supported."), { name: "NotSupportedError" });
    const blocked = Object.assign(new Error("not allowed"), { name: "NotAllowedError" });
    expect(playRefusalReason({ error: null }, blocked)).toBeNull();
    expect(playRefusalReason({ error: null }, unsupported)).toBe("NotSupportedError. The operation is not supported.");
    expect(playRefusalReason({ error: { code: 4, message: "" } as MediaError }, blocked)).toBe("Its format is not supported here, or the file is missing.");
  });
});
