import { describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { cloudRecordingUrl, joinUrl, WEB_APP_BASES, webAppFromApiBase } from "./cloud-links";

describe("cloud web application links", () => {
  it.each([
    ["https://a.test/", "//calls/1", "https://a.test/calls/1"],
    ["https://a.test///", "calls", "https://a.test/calls"],
    ["https://a.test", "", "https://a.test"],
    ["https://a.test/", "", "https://a.test/"],
  ])("joins %s and %s", (base, path, expected) => {
    expect(joinUrl(base, path)).toBe(expected);
  });

  it.each([
    ["http://api-dev.local.test:4000/v3", "http://app-dev.local.test:4000"],
    ["http://localhost:4000", "http://localhost:4000"],
    ["not a url", null],
  ])("web app of %s", (api, expected) => {
    expect(webAppFromApiBase(api)).toBe(expected);
  });

  it("an all-digit id opens its page without asking the core", async () => {
    const host = memoryHost("dashboard");
    expect(await cloudRecordingUrl(" 42 ")).toBe(`${WEB_APP_BASES.production}/calls/42`);
    expect(host.calls).toEqual([]);
    expect(await cloudRecordingUrl("   ")).toBeNull();
  });

  it("a public id needs a workspace, then resolves its numeric id, retrying while it is prepared", async () => {
    const host = memoryHost("dashboard");
    await expect(cloudRecordingUrl("pub-1")).rejects.toThrow("Select a Quillory workspace before opening this call.");
    localStorage.setItem("selected_workspace", "ws");
    let calls = 0;
    host.handlePartial("get_quillory_recording_detail", () => {
      calls += 1;
      return { authenticated: true, recording: { publicId: "pub-1", id: calls < 3 ? "" : "77" } };
    });
    const url = await cloudRecordingUrl("pub-1", { sleep: async () => {} });
    expect(url).toBe(`${WEB_APP_BASES.production}/calls/77`);
    expect(calls).toBe(3);
    expect(host.calls[0]?.args).toEqual({
      request: { context: { workspaceId: "ws", useStaging: false, useLocal: false }, recordingId: "pub-1" },
    });
  });

  it.each([
    [{ authenticated: false }, "Sign in to Quillory before opening this call."],
    [{ authenticated: true, recording: { publicId: "other", id: "1" } }, "Quillory returned a different recording for this link."],
    [{ authenticated: true, recording: { publicId: "p", id: "x" } }, "Quillory is still preparing this call. Try again shortly."],
  ])("fails with the right text for %j", async (answer, text) => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "ws");
    host.handlePartial("get_quillory_recording_detail", () => answer);
    await expect(cloudRecordingUrl("p", { sleep: async () => {} })).rejects.toThrow(text);
  });
});
