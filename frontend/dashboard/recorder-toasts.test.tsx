import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { flush, memoryHost, signedInWorkspaceHost } from "../test/host";
import { cloudFoldersPage, cloudRecordingsPage } from "../test/replies";
import { QuilloryWorkspace } from "../workspace/quillory-workspace";
import { RECONNECTING_SUPPRESS_MS, RecorderToastBridge, useRecorderToastBridge, type CoreToast, type ToastSink } from "./recorder-toasts";

function recordingSink() {
  const shown: { toast: CoreToast; options: Parameters<ToastSink["show"]>[1] }[] = [];
  const dismissed: string[] = [];
  const sink: ToastSink = { show: (toast, options) => shown.push({ toast, options }), dismiss: (id) => dismissed.push(id) };
  return { shown, dismissed, sink };
}

const reconnecting = {
  level: "warning",
  title: "Quillory transcription reconnecting",
  description: "The live transcription stream was interrupted; reconnecting now.",
};

function Bridge({ bridge }: { bridge: RecorderToastBridge }) {
  useRecorderToastBridge(bridge);
  return null;
}

// What the core says while the cloud is away, as it says it: its own
// words after a failed audio pass, and a title's failure that still
// carries the HTTP client's sentence.
const passFailed = {
  level: "warning",
  title: "Final transcription incomplete",
  description:
    "The live transcript was saved, but the final audio pass failed: Quillory transcription failed: Network error: Quillory could not be reached. Check your internet connection, then try again.",
};
const titleFailed = {
  level: "warning",
  title: "Auto-title failed",
  description:
    "Summarization with Quillory Agent (your configured engine) failed: Network error: error sending request for url (http://127.0.0.1:40123/v3/rest/recorder/credits): Failed to connect to 127.0.0.1 port 40123 after 0 ms: Couldn't connect to server",
};
const UNREACHABLE = "Quillory cannot be reached. Check your internet connection, then try again.";

describe("core toasts in the dashboard", () => {
  it("a queued failure toast that the core also emits after opening is shown and acknowledged once", async () => {
    const host = memoryHost("dashboard");
    const failure = { id: "fail-1", level: "error" as const, persistent: false, title: "Recording failed", description: "The microphone went away." };
    host.handle("pending_failure_toasts", () => {
      // The core sends it again while the page reads its queue.
      host.deliver("recorder-toast", failure);
      return [failure];
    });
    host.handle("acknowledge_failure_toast", () => null);
    const { shown, sink } = recordingSink();
    render(<Bridge bridge={new RecorderToastBridge(sink, () => 0, (id) => host.invoke("acknowledge_failure_toast", { id }))} />);
    await act(flush);
    await act(async () => host.deliver("recorder-toast", failure));
    expect(shown.map((s) => s.toast.title)).toEqual(["Recording failed"]);
    expect(host.calls.filter((c) => c.cmd === "acknowledge_failure_toast").map((c) => c.args)).toEqual([{ id: "fail-1" }]);
    expect(host.listenerCount("recorder-toast")).toBe(1);
  });

  it("after the reconnecting warning is dismissed, repeats stay hidden for 60 s; another warning shows at once", () => {
    let now = 1_000;
    const { shown, sink } = recordingSink();
    const bridge = new RecorderToastBridge(sink, () => now, async () => null);
    expect(bridge.show(reconnecting)).toBe(true);
    expect(bridge.show(reconnecting)).toBe(true); // same toast id: replaces it on screen
    expect(shown[0].options).toMatchObject({ id: "quillory-transcription-reconnecting", closeButton: true });
    shown[0].options.onDismiss?.();
    now += RECONNECTING_SUPPRESS_MS - 1;
    expect(bridge.show(reconnecting)).toBe(false);
    expect(bridge.show({ level: "warning", title: "Microphone is quiet" })).toBe(true);
    now += 1;
    expect(bridge.show(reconnecting)).toBe(true);
  });

  it("a description is said in the user's words; one of the cloud away goes once the cloud answers, the others stay", () => {
    const { shown, dismissed, sink } = recordingSink();
    const bridge = new RecorderToastBridge(sink, () => 0, async () => null);
    bridge.show(titleFailed);
    bridge.show(titleFailed); // the next recording's: it replaces the first
    bridge.show(passFailed);
    bridge.show({ level: "error", title: "Auto-summary failed", description: "Local AI timed out after 76s. Try a shorter summary." });
    expect(shown.map((s) => [s.toast.title, s.toast.description, s.options.id])).toEqual([
      ["Auto-title failed", UNREACHABLE, "quillory-unreachable:Auto-title failed"],
      ["Auto-title failed", UNREACHABLE, "quillory-unreachable:Auto-title failed"],
      ["Final transcription incomplete", passFailed.description, "quillory-unreachable:Final transcription incomplete"],
      ["Auto-summary failed", "Local AI timed out after 76s. Try a shorter summary.", undefined],
    ]);
    bridge.cloudAnswered();
    expect(dismissed).toEqual(["quillory-unreachable:Auto-title failed", "quillory-unreachable:Final transcription incomplete"]);
    bridge.cloudAnswered();
    expect(dismissed).toHaveLength(2);
  });

  it("level \"dismiss\" takes the toast with its id away, and the same toast may come back later", () => {
    const { shown, dismissed, sink } = recordingSink();
    const bridge = new RecorderToastBridge(sink, () => 0, async () => null);
    const warning = { level: "warning", id: "recorder-video-capture-warning", title: "Video capture is not confirmed" };
    expect(bridge.show(warning)).toBe(true);
    expect(bridge.show({ level: "dismiss", id: "recorder-video-capture-warning", title: "" })).toBe(false);
    expect(dismissed).toEqual(["recorder-video-capture-warning"]);
    expect(bridge.show(warning)).toBe(true);
    expect(shown.map((s) => s.toast.level)).toEqual(["warning", "warning"]);
  });

  it("a persistent toast stays with a close button; an unknown level is an error; junk is ignored", () => {
    const { shown, sink } = recordingSink();
    const bridge = new RecorderToastBridge(sink, () => 0, async () => null);
    bridge.show({ level: "info", title: "Kept", description: "d", persistent: true });
    bridge.show({ level: "fatal", title: "Odd" });
    expect(bridge.show(null)).toBe(false);
    expect(bridge.show({ level: "info" })).toBe(false);
    expect(shown.map((s) => [s.toast.level, s.options])).toEqual([
      ["info", { closeButton: true, duration: Infinity }],
      ["error", {}],
    ]);
  });
});

describe("core toasts of the cloud away, on Home", () => {
  // "Auto-title failed — … error sending request for url (…)" stayed on
  // screen in the HTTP client's words after the cloud was back.
  it("are said in words and go once Home's refresh reaches the cloud again", async () => {
    const host = signedInWorkspaceHost();
    host.handle("pending_failure_toasts", () => []);
    let away = true;
    const unlessAway = <T,>(answer: () => T) => () => (away ? Promise.reject(new Error("Request failed: Failed to connect to 127.0.0.1 port 40123 after 0 ms: Couldn't connect to server")) : answer());
    host.handle("list_quillory_recordings", unlessAway(() => cloudRecordingsPage()));
    host.handle("list_quillory_folders", unlessAway(() => cloudFoldersPage()));
    host.handlePartial("list_quillory_upcoming_events", unlessAway(() => ({ authenticated: true, events: [], hasMore: false })));
    function Page() {
      useRecorderToastBridge();
      return (
        <>
          <QuilloryWorkspace variant="home" />
          {/* Toasts that outlast the test, as those of a hidden window do (their time stands still). */}
          <Toaster duration={600_000} />
        </>
      );
    }
    render(<Page />);
    await screen.findByText(/Quillory is temporarily unavailable/);
    await act(async () => {
      host.deliver("recorder-toast", titleFailed);
      host.deliver("recorder-toast", passFailed);
    });
    await screen.findByText("Auto-title failed");
    expect(screen.getByText(UNREACHABLE)).toBeTruthy();
    expect(screen.getByText("Final transcription incomplete")).toBeTruthy();
    expect(document.body.textContent).not.toContain("url (");

    away = false;
    fireEvent.click(screen.getByRole("button", { name: "Refresh Home" }));
    await waitFor(() => expect(screen.queryByText("Auto-title failed")).toBeNull());
    expect(screen.queryByText("Final transcription incomplete")).toBeNull();
  });
});
