import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { ScreenThumbnail, thumbnailCache } from "./screen-thumbnail";

/** An observer that finds every row in view at once. */
function rowsInView() {
  vi.stubGlobal(
    "IntersectionObserver",
    class {
      constructor(private cb: (entries: { isIntersecting: boolean }[]) => void) {}
      observe() {
        this.cb([{ isIntersecting: true }]);
      }
      disconnect() {}
    },
  );
}

afterEach(() => {
  thumbnailCache.clear();
  vi.unstubAllGlobals();
});

describe("screen thumbnail", () => {
  it("grabs a frame from the recording's video once per recording and keeps it for the window's life", async () => {
    rowsInView();
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_path", (args) => `/data/rec/${String(args.recordingId)}/screen one.mp4`);
    const capture = vi.fn(async (url: string) => `data:image/jpeg;base64,${btoa(url)}`);
    const first = render(<ScreenThumbnail recordingId="s1" capture={capture} />);
    await act(flush);
    expect(capture).toHaveBeenCalledWith("asset://localhost/data/rec/s1/screen%20one.mp4");
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")?.getAttribute("src")).toBe(`data:image/jpeg;base64,${btoa("asset://localhost/data/rec/s1/screen%20one.mp4")}`);
    first.unmount();

    render(<ScreenThumbnail recordingId="s1" capture={capture} />);
    await act(flush);
    expect(capture).toHaveBeenCalledTimes(1);
    expect(host.calls.filter((c) => c.cmd === "get_recording_video_path")).toHaveLength(1);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).not.toBeNull();
  });

  it.each([
    ["the core has no video", () => null, async () => "data:x"],
    ["the core fails", () => { throw new Error("gone"); }, async () => "data:x"],
    ["the frame cannot be drawn", () => "/v.mp4", async () => { throw new Error("decode"); }],
  ])("keeps the placeholder when %s", async (_name, answer, capture) => {
    rowsInView();
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_path", answer);
    render(<ScreenThumbnail recordingId="s2" capture={capture} />);
    await act(flush);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).toBeNull();
    expect(thumbnailCache.has("s2")).toBe(false);
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_recording_video_path"]);
  });

  it("waits until the row comes within 200 px of the view", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_path", () => "/v.mp4");
    let report: ((entries: { isIntersecting: boolean }[]) => void) | null = null;
    let margin = "";
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(cb: (entries: { isIntersecting: boolean }[]) => void, options: { rootMargin: string }) {
          report = cb;
          margin = options.rootMargin;
        }
        observe() {}
        disconnect() {}
      },
    );
    const capture = vi.fn(async () => "data:frame");
    render(<ScreenThumbnail recordingId="s3" capture={capture} />);
    await act(flush);
    expect(host.calls).toEqual([]);
    expect(margin).toBe("200px");
    await act(async () => report?.([{ isIntersecting: true }]));
    await act(flush);
    expect(capture).toHaveBeenCalledTimes(1);
  });
});
