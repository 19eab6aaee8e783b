import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../test/host";
import { RECONNECTING_SUPPRESS_MS, RecorderToastBridge, useRecorderToastBridge, type CoreToast, type ToastSink } from "./recorder-toasts";

function recordingSink() {
  const shown: { toast: CoreToast; options: Parameters<ToastSink["show"]>[1] }[] = [];
  const sink: ToastSink = { show: (toast, options) => shown.push({ toast, options }) };
  return { shown, sink };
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
