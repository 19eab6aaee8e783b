import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialReply } from "../../shell/bridge";
import type { ScreenCaptureSource } from "../../shell/generated/commands";
import { flush, memoryHost } from "../../test/host";
import { CameraPreviewWindow, dragPosition, WINDOW_SIZE } from "./camera-preview";
import { errorBanner, prepareSources, ScreenRecordingError, sourceListError, ThumbnailLoader, THUMBNAIL_ATTEMPTS, type CaptureSource } from "./screen-recording";
import { ScreenRecordingSetupWindow } from "./setup-window";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const DISPLAY = { id: "display:1", kind: "display", name: "Display 1", width: 1920, height: 1080 } satisfies CaptureSource;
const WINDOW = { id: "window:7", kind: "window", name: "Editor", appName: "Code" } satisfies CaptureSource;

function screenHost(sources: PartialReply<ScreenCaptureSource>[] | Error = [DISPLAY, WINDOW]) {
  const host = memoryHost("screen-recording");
  host.handle("screen_recording_supported", () => true);
  host.handle("check_screen_recording_permission", () => true);
  host.handle("request_screen_recording_permission", () => true);
  host.handlePartial("list_screen_capture_sources", () => {
    if (sources instanceof Error) throw sources;
    return sources;
  });
  host.handle("get_screen_capture_source_preview", () => null);
  host.handle("check_camera_access", () => true);
  host.handle("request_camera_access", () => true);
  host.handle("open_camera_preview_window", () => null);
  host.handle("close_camera_preview_window", () => null);
  host.handle("close_screen_recording_window", () => null);
  host.handle("get_recording_status", () => ({ is_recording: false, is_paused: false, session_id: null, active_elapsed_seconds: null }));
  host.handle("get_mic_muted", () => false);
  host.handle("get_speaker_muted", () => false);
  host.handle("get_current_recording_id", () => null);
  return host;
}

describe("preparing sources", () => {
  it.each([
    ["dlopen: undefined symbol: sck_start", "bridge-load-failed", "Screen recording helper failed to load"],
    ["Failed to load libSCKAudio", "bridge-load-failed", "Screen recording helper failed to load"],
    ["Screen capture requires macOS 15 or newer", "unsupported", "Screen recording requires Windows 10 version 1903 or newer"],
    ["the compositor went away", "other", "Failed to prepare screen recording"],
  ])("a listing failing with %j maps to %s", (text, code, title) => {
    const error = sourceListError(new Error(text), "windows");
    expect(error.code).toBe(code);
    expect(errorBanner(error, "windows").title).toBe(title);
  });

  it("offers the displays and windows of the core's list, and a list of nothing else is \"no-sources\"", async () => {
    const tab = { id: "tab:1", kind: "tab", name: "Docs" };
    screenHost([DISPLAY, tab, WINDOW]);
    await expect(prepareSources("windows")).resolves.toEqual([DISPLAY, WINDOW]);
    screenHost([tab]);
    await expect(prepareSources("windows")).rejects.toMatchObject({ code: "no-sources" });
  });

  it("an empty list is \"no-sources\"; a missing permission asked for and still missing is \"permission-denied\"", async () => {
    const host = screenHost([]);
    await expect(prepareSources("windows")).rejects.toMatchObject({ code: "no-sources" });
    host.handle("check_screen_recording_permission", () => false);
    await expect(prepareSources("windows")).rejects.toMatchObject({ code: "permission-denied" });
    expect(host.calls.some((c) => c.cmd === "request_screen_recording_permission")).toBe(true);
    host.handle("screen_recording_supported", () => {
      throw new Error("no");
    });
    await expect(prepareSources("linux")).rejects.toMatchObject({ code: "unsupported", message: "Screen recording is not available on this platform yet" });
    expect(errorBanner(new ScreenRecordingError("no-sources", ""), "windows")).toEqual({ title: "No screen or window sources are available right now", description: null });
  });
});

describe("thumbnails", () => {
  it("load at most 3 at once, and a source failing 3 times stays an icon", async () => {
    vi.useFakeTimers();
    const sources: CaptureSource[] = Array.from({ length: 6 }, (_, i) => ({ id: `display:${i}`, kind: "display", name: `D${i}` }));
    let running = 0;
    let most = 0;
    const asked: string[] = [];
    const loaded = new Map<string, string>();
    const loader = new ThumbnailLoader(
      async (id) => {
        asked.push(id);
        running++;
        most = Math.max(most, running);
        await new Promise((r) => setTimeout(r, 10));
        running--;
        if (id === "display:2") throw new Error("grab failed");
        return `url-${id}`;
      },
      (id, url) => {
        loaded.set(id, url);
        const s = sources.find((x) => x.id === id)!;
        s.previewDataUrl = url;
      },
      () => sources,
    );
    loader.pass();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(most).toBe(3);
    expect(loaded.size).toBe(5);
    expect(asked.filter((id) => id === "display:2")).toHaveLength(THUMBNAIL_ATTEMPTS);
    expect(sources.find((s) => s.id === "display:2")!.previewDataUrl).toBeUndefined();
    loader.dispose();
  });
});

describe("setup window", () => {
  it("with no window sources, \"Single window\" says none are available", async () => {
    screenHost([DISPLAY]);
    render(<ScreenRecordingSetupWindow />);
    await act(flush);
    await act(flush);
    expect(screen.getByText("Pick which display to capture")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Single window/ }));
    expect(screen.getByText("No windows are available right now")).toBeTruthy();
    expect(screen.getByText("Make sure the window is visible on screen and try Refresh.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("the camera overlay without access disables the start until it is turned off", async () => {
    const host = screenHost();
    host.handle("check_camera_access", () => false);
    host.handle("request_camera_access", () => false);
    render(<ScreenRecordingSetupWindow />);
    await act(flush);
    await act(flush);
    const start = () => screen.getByRole("button", { name: "Start recording" }) as HTMLButtonElement;
    expect(start().disabled).toBe(false);
    fireEvent.click(screen.getByRole("switch", { name: "Camera overlay" }));
    expect(screen.getByText("Camera permission required")).toBeTruthy();
    expect(start().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Turn off camera overlay" }));
    expect(start().disabled).toBe(false);
    expect(localStorage.getItem("screen_recording_include_camera")).toBe("false");
  });

  it("on Linux the camera overlay's switch and the output note say the video is saved without the camera", async () => {
    vi.stubGlobal("navigator", { ...navigator, platform: "Linux x86_64", userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15" });
    screenHost();
    render(<ScreenRecordingSetupWindow />);
    await act(flush);
    const row = screen.getByRole("switch", { name: "Camera overlay" }).parentElement!;
    expect(row.textContent).toContain("Not available on Linux yet: the video is saved without your camera.");
    expect(row.textContent).not.toContain("render it into the final video");
    expect(screen.getByText(/On Linux the camera overlay is not added to the video yet\./)).toBeTruthy();
    expect(screen.queryByText(/the raw webcam clip is kept/)).toBeNull();
  });

  it("after a successful start the window closes and the dashboard is hidden at 0, 120 and 320 ms", async () => {
    vi.useFakeTimers();
    const host = screenHost();
    host.handle("start_recording", () => "rec-9");
    host.handle("get_recording_status", () => ({ is_recording: false, is_paused: false, session_id: null, active_elapsed_seconds: null }));
    render(<ScreenRecordingSetupWindow />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    host.handle("get_recording_status", () => ({ is_recording: true, is_paused: false, session_id: "rec-9", active_elapsed_seconds: 0 }));
    host.handle("get_current_recording_id", () => "rec-9");
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    const hides = () => host.windowOperations.filter((o) => o.op === "hide" && "target" in o && o.target === "dashboard").length;
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const args = host.calls.find((c) => c.cmd === "start_recording")?.args;
    expect(args).toMatchObject({ captureMode: "screen", micMuted: false, speakerMuted: false, captureSystemAudio: true, screenTranscriptEnabled: false, includeCamera: false });
    expect(host.calls.some((c) => c.cmd === "close_screen_recording_window")).toBe(true);
    expect(hides()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(119));
    expect(hides()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(hides()).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(hides()).toBe(3);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(hides()).toBe(3);
    expect(host.calls.filter((c) => c.cmd === "close_screen_recording_window")).toHaveLength(1);
  });

  it("Escape on the corner tiles closes the window and the camera preview", async () => {
    const host = screenHost();
    localStorage.setItem("screen_recording_include_camera", "true");
    render(<ScreenRecordingSetupWindow />);
    await act(flush);
    await act(flush);
    const tile = screen.getByRole("button", { name: "Place camera overlay in the top right corner" });
    fireEvent.click(tile);
    expect(localStorage.getItem("screen_recording_camera_overlay_position")).toBe("top-right");
    fireEvent.keyDown(tile, { key: "Escape" });
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "close_screen_recording_window")).toHaveLength(1);
    expect(host.calls.filter((c) => c.cmd === "close_camera_preview_window").length).toBeGreaterThan(0);
  });
});

describe("the window's own close request", () => {
  it("closes the camera preview, then the window itself, without asking the core to close it", async () => {
    const host = screenHost();
    host.handleWindow("destroy", () => null);
    localStorage.setItem("screen_recording_include_camera", "true");
    render(<ScreenRecordingSetupWindow />);
    await act(flush);
    await act(flush);
    const previewCloses = host.calls.filter((c) => c.cmd === "close_camera_preview_window").length;
    expect(host.listenerCount("window-close-requested")).toBe(1);
    act(() => host.deliver("window-close-requested", null));
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "close_camera_preview_window")).toHaveLength(previewCloses + 1);
    expect(host.calls.some((c) => c.cmd === "close_screen_recording_window")).toBe(false);
    expect(host.windowOperations.filter((o) => o.op === "destroy")).toHaveLength(1);

    // A preview that cannot be closed does not keep the window open.
    host.handle("close_camera_preview_window", () => {
      throw new Error("no preview");
    });
    act(() => host.deliver("window-close-requested", null));
    await act(flush);
    expect(host.windowOperations.filter((o) => o.op === "destroy")).toHaveLength(2);
  });

  it("after a start from this window it leaves the camera preview open and only closes the window", async () => {
    const host = screenHost();
    host.handleWindow("destroy", () => null);
    host.handle("start_recording", () => "rec-3");
    localStorage.setItem("screen_recording_include_camera", "true");
    render(<ScreenRecordingSetupWindow />);
    await act(flush);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Start recording" }));
    await act(flush);
    await act(flush);
    const previewCloses = host.calls.filter((c) => c.cmd === "close_camera_preview_window").length;
    act(() => host.deliver("window-close-requested", null));
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "close_camera_preview_window")).toHaveLength(previewCloses);
    expect(host.windowOperations.filter((o) => o.op === "destroy")).toHaveLength(1);
  });
});

describe("camera preview", () => {
  const WORK = { x: 0, y: 0, width: 1920, height: 1040 };

  it("dragging moves by the pointer times the scale and stays inside the work area", () => {
    expect(dragPosition({ x: 100, y: 100 }, 10, 5, 2, WORK)).toEqual({ x: 120, y: 110 });
    // Far beyond the right and bottom edges: flush with them.
    expect(dragPosition({ x: 1500, y: 800 }, 5000, 5000, 1, WORK)).toEqual({ x: 1920 - WINDOW_SIZE, y: 1040 - WINDOW_SIZE });
    // At scale 2 the window is 400 px square.
    expect(dragPosition({ x: 1500, y: 600 }, 5000, 0, 2, WORK)).toEqual({ x: 1920 - 2 * WINDOW_SIZE, y: 600 });
    expect(dragPosition({ x: 50, y: 50 }, -500, -500, 1, { x: 0, y: 32, width: 1920, height: 1008 })).toEqual({ x: 0, y: 32 });
    expect(dragPosition({ x: 50, y: 50 }, -500, 0.4, 1, null)).toEqual({ x: -450, y: 50 });
  });

  it("a refused camera shows why and still shows the window; Mirror stores false", async () => {
    const host = memoryHost("camera-preview");
    const refused = Object.assign(new Error("Permission denied"), { name: "NotAllowedError" });
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia: () => Promise.reject(refused) } });
    render(<CameraPreviewWindow />);
    await act(flush);
    expect(screen.getByText("Camera preview unavailable")).toBeTruthy();
    expect(screen.getByText(/^Camera access was not allowed\./)).toBeTruthy();
    expect(screen.queryByText("Permission denied")).toBeNull();
    expect(host.windowOperations).toContainEqual({ op: "show" });
    expect(localStorage.getItem("screen_recording_camera_mirrored")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Mirror" }));
    expect(localStorage.getItem("screen_recording_camera_mirrored")).toBe("false");
  });

  it("drags the window with the circle through the host", async () => {
    const host = memoryHost("camera-preview");
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: undefined });
    host.handleWindow("outer_position", () => ({ x: 1600, y: 700 }));
    host.handleWindow("scale_factor", () => 1);
    host.handleWindow("current_monitor", () => ({ name: "X", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, workArea: WORK, scaleFactor: 1 }));
    render(<CameraPreviewWindow />);
    await act(flush);
    expect(screen.getByText("Camera preview is unavailable in this window.")).toBeTruthy();
    const circle = screen.getByTestId("camera-circle");
    fireEvent.pointerDown(circle, { button: 0, pointerId: 1, screenX: 10, screenY: 10 });
    await act(flush);
    fireEvent.pointerMove(circle, { pointerId: 1, screenX: 400, screenY: 20 });
    await act(flush);
    // The window's other operations (the dashboard hidden as the preview
    // opens) may land around the drag: the move is the last position set.
    expect(host.windowOperations.filter((o) => o.op === "set_position").at(-1)).toEqual({
      op: "set_position",
      x: 1920 - WINDOW_SIZE,
      y: 710,
      unit: "physical",
    });
  });
});
