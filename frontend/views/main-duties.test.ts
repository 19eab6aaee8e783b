import { renderHook } from "@testing-library/react";
import { createElement, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { RecordingStatusProvider } from "../recording/recording-status-provider";
import { afterSessionStopped, ScreenRecordingShare, useMainWindowDuties } from "./main-duties";

function signedInHost(row: Record<string, unknown>) {
  const host = memoryHost("main");
  localStorage.setItem("selected_workspace", "ws-1");
  host.handlePartial("get_recording", () => row);
  host.handle("is_authenticated", () => true);
  host.handle("restore_dashboard_after_recording", () => false);
  host.handle("get_current_recording_id", () => null);
  host.handle("open_dashboard_window", () => null);
  host.handle("set_pending_dashboard_navigation", () => null);
  host.handle("close_transcript_window", () => null);
  host.handle("get_recording_primary_media_path", () => "/data/rec-1/audio.m4a");
  host.handle("upload_recording", () => "cloud-77");
  host.handle("set_clipboard_text", () => null);
  host.handle("open_url", () => null);
  return host;
}

const called = (host: ReturnType<typeof memoryHost>, cmd: string) => host.calls.filter((c) => c.cmd === cmd);

describe("after a session stops", () => {
  it("an \"auto-meeting\" recording uploads without bringing the dashboard forward", async () => {
    const host = signedInHost({ id: "rec-1", title: "Standup", recording_origin: "auto-meeting", capture_mode: "audio" });
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(host, "open_dashboard_window")).toHaveLength(0);
    expect(called(host, "restore_dashboard_after_recording")).toHaveLength(0);
    expect(called(host, "upload_recording")[0]!.args).toEqual({
      filePath: "/data/rec-1/audio.m4a",
      workspaceId: "ws-1",
      title: "Standup",
      localRecordingId: "rec-1",
      automaticUpload: true,
      useStaging: false,
      useLocal: false,
      announceScreenRecordingShare: false,
    });
  });

  it("a manual recording brings the dashboard forward on its recordings; another running recording keeps it back but still uploads", async () => {
    const host = signedInHost({ id: "rec-1", recording_origin: "manual" });
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(host, "open_dashboard_window")).toHaveLength(1);
    expect(host.emitted.find((e) => e.event === "navigate-dashboard")?.payload).toEqual({ tab: "recordings" });

    const busy = signedInHost({ id: "rec-1", recording_origin: "manual" });
    busy.handle("get_current_recording_id", () => "rec-2");
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(busy, "open_dashboard_window")).toHaveLength(0);
    expect(called(busy, "upload_recording")).toHaveLength(1);
  });

  it.each([
    ["\"false\" uploads nothing", "false", 0],
    ["an absent key uploads", null, 1],
    ["\"true\" uploads", "true", 1],
  ])("auto_upload %s", async (_name, value, uploads) => {
    const host = signedInHost({ id: "rec-1", recording_origin: "auto-meeting" });
    if (value !== null) localStorage.setItem("auto_upload", value);
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(host, "upload_recording")).toHaveLength(uploads);
  });

  it("a snippet ends at once; signed out or without a workspace nothing uploads", async () => {
    const snippet = signedInHost({ id: "rec-1", kind: "snippet" });
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(snippet.calls.map((c) => c.cmd)).toEqual(["get_recording"]);

    const signedOut = signedInHost({ id: "rec-1", recording_origin: "auto-meeting" });
    signedOut.handle("is_authenticated", () => false);
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(signedOut, "upload_recording")).toHaveLength(0);

    const noWorkspace = signedInHost({ id: "rec-1", recording_origin: "auto-meeting" });
    localStorage.removeItem("selected_workspace");
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(noWorkspace, "upload_recording")).toHaveLength(0);
  });
});

describe("screen recording share link", () => {
  it("is prepared once when the share-ready event and the after-upload finish race, and opened once", async () => {
    const host = signedInHost({ id: "rec-1", recording_origin: "manual", capture_mode: "screen" });
    localStorage.setItem("screen_recording_public_links", "true");
    let release!: (url: string) => void;
    host.handle("enable_quillory_recording_public_link", () => new Promise<string>((resolve) => (release = resolve)));
    const share = new ScreenRecordingShare();
    const request = { localRecordingId: "rec-1", cloudRecordingId: "cloud-77", workspaceId: "ws-1", useStaging: false, useLocal: false };
    const fromEvent = share.prepare(request, false);
    const finishing = share.finishAfterUpload(request);
    await vi.waitFor(() => expect(called(host, "enable_quillory_recording_public_link")).toHaveLength(1));
    release("https://app.quillory.com/share/abc");
    await Promise.all([fromEvent, finishing]);
    await share.finishAfterUpload(request);
    expect(called(host, "enable_quillory_recording_public_link")).toHaveLength(1);
    expect(called(host, "set_clipboard_text")).toEqual([{ cmd: "set_clipboard_text", args: { text: "https://app.quillory.com/share/abc" } }]);
    expect(called(host, "open_url")).toHaveLength(1);
    const toasts = host.emitted.filter((e) => e.event === "recorder-toast");
    expect(toasts).toHaveLength(1);
    expect(toasts[0]!.payload).toEqual({
      level: "success",
      title: "Public screen recording link copied",
      description: "The video is uploading and will open when it is ready.",
    });
  });

  it("with auto-open off the after-stop link says the video is ready and is never opened", async () => {
    const host = signedInHost({ id: "rec-1", recording_origin: "manual", capture_mode: "screen" });
    localStorage.setItem("screen_recording_public_links", "true");
    localStorage.setItem("screen_recording_auto_open", "false");
    host.handle("enable_quillory_recording_public_link", () => "https://app.quillory.com/share/abc");
    await afterSessionStopped("rec-1", new ScreenRecordingShare());
    expect(called(host, "upload_recording")[0]!.args.announceScreenRecordingShare).toBe(true);
    expect(called(host, "open_url")).toHaveLength(0);
    expect(host.emitted.find((e) => e.event === "recorder-toast")?.payload).toEqual({
      level: "success",
      title: "Public screen recording link copied",
      description: "The video is ready in Quillory.",
    });
  });

  it("an after-stop failure says so in an error toast and remembers nothing", async () => {
    const host = signedInHost({ id: "rec-1", capture_mode: "screen" });
    localStorage.setItem("screen_recording_public_links", "true");
    host.handle("enable_quillory_recording_public_link", () => "");
    const share = new ScreenRecordingShare();
    const request = { localRecordingId: "rec-1", cloudRecordingId: "c", workspaceId: "ws-1", useStaging: false, useLocal: false };
    expect(await share.prepare(request, true)).toBeNull();
    expect(host.emitted.find((e) => e.event === "recorder-toast")?.payload).toEqual({
      level: "error",
      title: "Couldn't prepare the screen recording link",
      description: "Quillory did not return a share link",
    });
    await share.prepare(request, true);
    expect(called(host, "enable_quillory_recording_public_link")).toHaveLength(2);
  });
});

describe("the main window's listeners", () => {
  function mountDuties() {
    const host = memoryHost("main");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const state = { recording: false };
    host.handlePartial("get_recording_status", () => ({ is_recording: state.recording, is_paused: false }));
    host.handle("get_current_recording_id", () => (state.recording ? "rec-5" : null));
    host.handlePartial("get_recording", () => ({ id: "rec-5", capture_mode: "audio", recording_origin: "manual" }));
    host.handle("start_recording", () => {
      state.recording = true;
      return "rec-5";
    });
    const wrapper = ({ children }: { children: ReactNode }) => createElement(RecordingStatusProvider, { windowLabel: "main", children });
    const view = renderHook(() => useMainWindowDuties(), { wrapper });
    return { host, view };
  }

  it("a tray start still records when the window cannot be shown", async () => {
    const { host, view } = mountDuties();
    host.handle("set_window_manually_shown", () => null);
    host.handle("show_main_window", () => {
      throw new Error("Main window not found");
    });
    await vi.waitFor(() => expect(host.listenerCount("tray-start-recording")).toBe(1));
    host.deliver("tray-start-recording", null);
    await vi.waitFor(() => expect(called(host, "start_recording")).toHaveLength(1));
    expect(called(host, "start_recording")[0]!.args).toMatchObject({ origin: "manual", captureMode: "audio" });
    expect(host.calls.map((c) => c.cmd).filter((cmd) => ["set_window_manually_shown", "show_main_window", "start_recording"].includes(cmd))).toEqual([
      "set_window_manually_shown",
      "show_main_window",
      "start_recording",
    ]);
    view.unmount();
  });

  it("the tray's stop ends the recording as the bar's stop button does", async () => {
    const { host, view } = mountDuties();
    host.handle("set_window_manually_shown", () => null);
    host.handle("show_main_window", () => null);
    host.handle("stop_recording", () => null);
    await vi.waitFor(() => expect(host.listenerCount("tray-start-recording")).toBe(1));
    host.deliver("tray-start-recording", null);
    await vi.waitFor(() => expect(called(host, "start_recording")).toHaveLength(1));
    await vi.waitFor(() => expect(host.listenerCount("tray-stop-recording")).toBe(1));
    host.deliver("tray-stop-recording", null);
    await vi.waitFor(() => expect(called(host, "stop_recording")).toHaveLength(1));
    view.unmount();
  });

  it.each([
    ["a sign-out clears the public-links preference", "quillory-auth-changed", { authenticated: false }, null],
    ["replaced credentials clear it", "quillory-auth-changed", { authenticated: true, credentialsReplaced: true }, null],
    ["a completed sign-in clears it", "auth-completed", null, null],
    ["a sign-in of the same account keeps it", "quillory-auth-changed", { authenticated: true }, "true"],
  ] as const)("%s", async (_name, event, payload, kept) => {
    const { host, view } = mountDuties();
    localStorage.setItem("screen_recording_public_links", "true");
    await vi.waitFor(() => expect(host.listenerCount(event)).toBeGreaterThan(0));
    host.deliver(event, payload);
    expect(localStorage.getItem("screen_recording_public_links")).toBe(kept);
    view.unmount();
  });
});
