import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../test/host";
import { DictationBar } from "./dictation-bar";

function barHost(options: { current?: string | null; startError?: string } = {}) {
  const host = memoryHost("dictation");
  const state = { current: options.current ?? null };
  host.handle("get_dictation_bar_always_visible", () => false);
  host.handle("get_dictation_hotkey_enabled", () => true);
  host.handle("get_dictation_hotkey", () => "right_option");
  host.handle("get_frontmost_app", () => "Editor");
  host.handlePartial("get_recording_status", () => ({ is_recording: false }));
  host.handle("get_current_recording_id", () => state.current);
  host.handlePartial("get_recording", (args) => ({ id: args.id, kind: "snippet", source_app: "Mail" }));
  host.handle("start_recording", () => {
    if (options.startError) throw new Error(options.startError);
    state.current = "snippet_1";
    return "snippet_1";
  });
  host.handle("resize_dictation_window", () => null);
  host.handle("set_dictation_paint", () => null);
  host.handle("hide_dictation_window", () => null);
  const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { host, state, calls };
}

async function mount() {
  render(<DictationBar />);
  await act(flush);
  await act(flush);
}

describe("dictation bar window", () => {
  it("carries out a start request left in storage before the window existed", async () => {
    const { calls } = barHost();
    localStorage.setItem("dictation_request", "start");
    await mount();
    await screen.findByRole("button", { name: "Stop (paste)" });
    expect(calls("start_recording")[0]).toMatchObject({ origin: "dictation-bar", triggerContext: "pending:start" });
    expect(localStorage.getItem("dictation_request")).toBeNull();
    expect(calls("resize_dictation_window")).toContainEqual({ width: 400, height: 280 });
  });

  it("rests as a microphone pill named after the hot-key; Escape does nothing and a cancel request hides it", async () => {
    const { host, calls } = barHost();
    await mount();
    expect(screen.getByRole("button", { name: "Hold Right Alt to talk · Double-tap to lock" })).toBeTruthy();
    expect(calls("resize_dictation_window")).toEqual([{ width: 340, height: 150 }]);
    fireEvent.keyDown(window, { key: "Escape" });
    await act(flush);
    expect(calls("hide_dictation_window")).toHaveLength(0);
    await act(async () => host.deliver("dictation-request", { action: "cancel" }));
    await act(flush);
    expect(calls("hide_dictation_window")).toHaveLength(1);
  });

  it("takes over a warm dictation the hot-key armed before the window existed", async () => {
    const { calls } = barHost();
    localStorage.setItem("dictation_warm_state", JSON.stringify({ armed: true }));
    await mount();
    expect(screen.getByText("Instant")).toBeTruthy();
    expect(localStorage.getItem("dictation_warm_state")).toBeNull();
    expect(calls("resize_dictation_window")).toContainEqual({ width: 400, height: 280 });
  });

  it("asks for its sizes one at a time, so the last one asked is the one the window keeps", async () => {
    const { host, calls } = barHost();
    const answers: Array<() => void> = [];
    host.handle("resize_dictation_window", () => new Promise<null>((resolve) => answers.push(() => resolve(null))));
    localStorage.setItem("dictation_warm_state", JSON.stringify({ armed: true }));
    await mount();
    expect(screen.getByText("Instant")).toBeTruthy();
    // The resting size went first; the active one waits for its answer.
    expect(calls("resize_dictation_window")).toEqual([{ width: 340, height: 150 }]);
    await act(async () => answers.shift()?.());
    await act(flush);
    expect(calls("resize_dictation_window")).toEqual([
      { width: 340, height: 150 },
      { width: 400, height: 280 },
    ]);
  });

  it("shows a warm dictation as listening on the instant microphone, then waits for its snippet", async () => {
    const { host, calls } = barHost();
    host.handle("warm_dictation_cancel", () => null);
    await mount();
    await act(async () => host.deliver("dictation-warm-state", { armed: true }));
    await act(flush);
    expect(screen.getByText("Instant")).toBeTruthy();
    expect(calls("start_recording")).toHaveLength(0);
    // Its Stop asks the hot-key, which holds the capture, to end it.
    fireEvent.click(screen.getByRole("button", { name: "Stop (paste)" }));
    await act(flush);
    expect(host.emitted.some((e) => e.event === "dictation-warm-stop")).toBe(true);
    await act(async () => host.deliver("dictation-warm-state", { armed: false, snippetId: "snippet_w" }));
    await act(flush);
    expect(screen.queryByText("Instant")).toBeNull();
    expect(host.emitted.filter((e) => e.event === "dictation-bar-state").at(-1)!.payload).toMatchObject({ mode: "processing", snippetId: "snippet_w" });

    // A second one cancelled from the bar throws the capture away.
    await act(async () => host.deliver("dictation-session-finalized", { id: "other" }));
    await act(async () => host.deliver("dictation-request", { action: "cancel" }));
    await act(flush);
    await act(async () => host.deliver("dictation-warm-state", { armed: true }));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Cancel (discard)" }));
    await act(flush);
    expect(calls("warm_dictation_cancel")).toHaveLength(1);
  });

  it("adopts a snippet the hot-key started, shows its live words on hover and announces its state", async () => {
    const { host } = barHost({ current: "snippet_9" });
    await mount();
    await screen.findByRole("button", { name: "Stop (paste)" });
    expect(host.emitted.filter((e) => e.event === "dictation-bar-state").at(-1)!.payload).toEqual({ mode: "listening", stopping: false, snippetId: "snippet_9" });
    await act(async () => {
      host.deliver("transcript", { text: "hello there", is_final: true, source: "mic" });
      host.deliver("transcript", { text: "general", is_final: false, source: "mic" });
      host.deliver("dictation-cursor", { x: 5, y: 5 });
    });
    expect((await screen.findByTestId("dictation-text")).textContent).toBe("hello there general");
    await act(async () => host.deliver("dictation-stopping", { id: "snippet_9" }));
    expect(document.querySelector('[data-view="Dictation"]')!.getAttribute("data-stopping")).toBe("true");
    await act(async () => host.deliver("dictation-stop-failed", { id: "snippet_9" }));
    expect(document.querySelector('[data-view="Dictation"]')!.getAttribute("data-stopping")).toBeNull();
  });

  it("names its buttons in the page's own tooltips, never with title", async () => {
    barHost({ current: "snippet_9" });
    await mount();
    const stop = await screen.findByRole("button", { name: "Stop (paste)" });
    expect(stop.getAttribute("data-slot")).toBe("tooltip-trigger");
    expect(document.querySelectorAll("[title]")).toHaveLength(0);
  });

  it("shows a start failure with the core's text", async () => {
    const { host } = barHost({ startError: "Microphone access denied" });
    await mount();
    await act(async () => host.deliver("dictation-request", { action: "toggle" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Permission needed");
    expect(alert.textContent).toContain("Microphone access denied");
  });
});
