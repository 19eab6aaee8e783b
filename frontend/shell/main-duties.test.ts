import { describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { afterSessionStopped, ScreenRecordingShare } from "./main-duties";

function signedInHost(row: Record<string, unknown>) {
  const host = memoryHost("main");
  localStorage.setItem("selected_workspace", "ws-1");
  host.handle("get_recording", () => row);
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
    host.handle("enable_quillory_recording_public_link", () => null);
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
