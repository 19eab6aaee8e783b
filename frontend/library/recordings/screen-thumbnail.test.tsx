import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { captureFrame, FRAME_TIMEOUT_MS, ScreenThumbnail, SEEK_GRACE_MS, thumbnailCache, thumbnailFailures } from "./screen-thumbnail";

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
    const first = render(<ScreenThumbnail recordingId="s2" capture={capture} />);
    await act(flush);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).toBeNull();
    expect(thumbnailCache.has("s2")).toBe(false);
    // The failure is said in the program's log, once.
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_recording_video_path", "log_frontend_error"]);
    expect(String(host.calls[1].args.message)).toContain("No still frame for screen recording s2");
    first.unmount();

    // A later visit of the list does not load the video again.
    render(<ScreenThumbnail recordingId="s2" capture={capture} />);
    await act(flush);
    expect(screen.getByTestId("screen-thumbnail").querySelector("img")).toBeNull();
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_recording_video_path", "log_frontend_error"]);
  });

  it("makes one frame at a time", async () => {
    rowsInView();
    const host = memoryHost("dashboard");
    host.handle("get_recording_video_path", (args) => `/v/${String(args.recordingId)}.mp4`);
    const pending: (() => void)[] = [];
    let running = 0;
    let most = 0;
    const capture = vi.fn(
      (url: string) =>
        new Promise<string>((resolve) => {
          most = Math.max(most, ++running);
          pending.push(() => {
            running -= 1;
            resolve(`data:${url}`);
          });
        }),
    );
    render(
      <>
        <ScreenThumbnail recordingId="a" capture={capture} />
        <ScreenThumbnail recordingId="b" capture={capture} />
        <ScreenThumbnail recordingId="c" capture={capture} />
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

describe("the frame grab", () => {
  // The video element the grab makes, and what was done to release it.
  function watchVideos() {
    const videos: HTMLVideoElement[] = [];
    const made = document.createElement.bind(document);
    const doc = {
      createElement: (name: string) => {
        const element = made(name);
        if (name === "video") videos.push(element as HTMLVideoElement);
        return element;
      },
    } as unknown as Document;
    const paused = vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
    const loaded = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
    const released = (video: HTMLVideoElement) => paused.mock.contexts.includes(video) && loaded.mock.contexts.includes(video) && !video.hasAttribute("src");
    return { doc, videos, released };
  }

  it.each([
    ["the file cannot be loaded", (v: HTMLVideoElement) => v.dispatchEvent(new Event("error")), /could not be loaded/],
    // The test's document has no 2d canvas: drawing the frame fails.
    ["the frame cannot be drawn", (v: HTMLVideoElement) => (v.dispatchEvent(new Event("loadeddata")), v.dispatchEvent(new Event("seeked"))), /no 2d canvas/],
  ])("releases the video when %s", async (_name, happen, why) => {
    const { doc, videos, released } = watchVideos();
    const frame = captureFrame("http://127.0.0.1:1/asset/v.mp4", doc);
    expect(videos).toHaveLength(1);
    expect(videos[0].getAttribute("src")).toBe("http://127.0.0.1:1/asset/v.mp4");
    happen(videos[0]);
    await expect(frame).rejects.toThrow(why);
    expect(released(videos[0])).toBe(true);
  });

  it("lets a video that gives no frame go after its time", async () => {
    vi.useFakeTimers();
    const { doc, videos, released } = watchVideos();
    const frame = captureFrame("http://127.0.0.1:1/asset/v.mp4", doc);
    const outcome = frame.catch((e: Error) => e.message);
    vi.advanceTimersByTime(FRAME_TIMEOUT_MS - 1);
    expect(released(videos[0])).toBe(false);
    vi.advanceTimersByTime(1);
    expect(await outcome).toBe("the video gave no frame in time");
    expect(released(videos[0])).toBe(true);
  });

  // A frame grab whose canvas records what was drawn, at what time of the video.
  function withCanvas() {
    const watched = watchVideos();
    const drawn: number[] = [];
    const canvas = { width: 0, height: 0, getContext: () => ({ drawImage: (v: HTMLVideoElement) => drawn.push(v.currentTime) }), toDataURL: () => "data:image/jpeg;base64,AAAA" };
    const doc = { createElement: (name: string) => (name === "canvas" ? canvas : watched.doc.createElement(name)) } as unknown as Document;
    return { ...watched, doc, drawn, canvas };
  }
  const lasting = (video: HTMLVideoElement, seconds: number) => Object.defineProperty(video, "duration", { value: seconds, configurable: true });

  it("draws the frame a second in, then releases the video", async () => {
    const { doc, videos, released, drawn, canvas } = withCanvas();
    const frame = captureFrame("http://127.0.0.1:1/asset/v.mp4", doc);
    lasting(videos[0], 18);
    videos[0].dispatchEvent(new Event("loadeddata"));
    expect(drawn).toEqual([]);
    videos[0].dispatchEvent(new Event("seeked"));
    expect(await frame).toBe("data:image/jpeg;base64,AAAA");
    expect(drawn).toEqual([1]);
    expect([canvas.width, canvas.height]).toEqual([96, 80]);
    expect(released(videos[0])).toBe(true);
  });

  it.each([
    // As the recorder writes it, in fragments: the web view may not know its length.
    ["its length is not known", Number.POSITIVE_INFINITY, 0],
    // Or know it and never finish the seek.
    ["its seek does not end", 18, SEEK_GRACE_MS],
  ])("draws the frame at hand when %s", async (_name, duration, wait) => {
    vi.useFakeTimers();
    const { doc, videos, released, drawn } = withCanvas();
    const frame = captureFrame("http://127.0.0.1:1/asset/v.mp4", doc);
    lasting(videos[0], duration);
    videos[0].dispatchEvent(new Event("loadeddata"));
    vi.advanceTimersByTime(wait);
    expect(await frame).toBe("data:image/jpeg;base64,AAAA");
    expect(drawn).toHaveLength(1);
    expect(released(videos[0])).toBe(true);
  });
});
