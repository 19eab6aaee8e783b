import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { ScreenThumbnail, thumbnailCache, thumbnailFailures } from "./screen-thumbnail";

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
  thumbnailFailures.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("screen thumbnail", () => {
  it("shows the core's still of the recording's video, asked once per recording for the window's life", async () => {
    rowsInView();
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_still", (args) => `data:image/jpeg;base64,${btoa(String(args.recordingId))}`);
    const made = document.createElement.bind(document);
    const elements = vi.spyOn(document, "createElement").mockImplementation((name: string, options?: ElementCreationOptions) => made(name, options));
    const first = render(<ScreenThumbnail recordingId="s1" />);
    await act(flush);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")?.getAttribute("src")).toBe(`data:image/jpeg;base64,${btoa("s1")}`);
    first.unmount();

    render(<ScreenThumbnail recordingId="s1" />);
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "get_recording_video_still")).toHaveLength(1);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).not.toBeNull();
    // The pages load no video of their own for it.
    expect(elements.mock.calls.map(([name]) => name)).not.toContain("video");
    expect(document.querySelector("video")).toBeNull();
  });

  it.each([
    ["the recording has no video", () => null],
    ["the core cannot make the frame", () => { throw new Error("No still picture could be made of the video"); }],
  ])("keeps the placeholder when %s", async (_name, answer) => {
    rowsInView();
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_still", answer);
    const first = render(<ScreenThumbnail recordingId="s2" />);
    await act(flush);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).toBeNull();
    expect(thumbnailCache.has("s2")).toBe(false);
    // The failure is said in the program's log, once.
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_recording_video_still", "log_frontend_error"]);
    expect(String(host.calls[1].args.message)).toContain("No still frame for screen recording s2");
    first.unmount();

    // A later visit of the list does not ask again.
    render(<ScreenThumbnail recordingId="s2" />);
    await act(flush);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).toBeNull();
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_recording_video_still", "log_frontend_error"]);
  });

  it("makes one frame at a time", async () => {
    rowsInView();
    const host = memoryHost("dashboard");
    const pending: (() => void)[] = [];
    let running = 0;
    let most = 0;
    host.handle(
      "get_recording_video_still",
      (args) =>
        new Promise<string>((resolve) => {
          most = Math.max(most, ++running);
          pending.push(() => {
            running -= 1;
            resolve(`data:image/jpeg;base64,${btoa(String(args.recordingId))}`);
          });
        }),
    );
    render(
      <>
        <ScreenThumbnail recordingId="a" />
        <ScreenThumbnail recordingId="b" />
        <ScreenThumbnail recordingId="c" />
      </>,
    );
    for (let i = 0; i < 3; i++) {
      await act(flush);
      expect(pending).toHaveLength(1);
      await act(async () => pending.shift()?.());
    }
    await act(flush);
    expect(most).toBe(1);
    expect(document.querySelectorAll("img")).toHaveLength(3);
  });

  it("waits until the row comes within 200 px of the view", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_still", () => "data:image/jpeg;base64,AAAA");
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
    render(<ScreenThumbnail recordingId="s3" />);
    await act(flush);
    expect(host.calls).toEqual([]);
    expect(margin).toBe("200px");
    await act(async () => report?.([{ isIntersecting: true }]));
    await act(flush);
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_recording_video_still"]);
  });
});
