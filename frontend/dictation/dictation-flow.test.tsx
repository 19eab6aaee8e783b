// The hot-key tracker of the main window and the dictation window together,
// on one in-memory host standing in for the core: a held key records a
// snippet, its final transcript is cleaned up, pasted and saved, and the
// library is told.

import { act, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../test/host";
import { DictationBar } from "./dictation-bar";
import { useDictationHotkey } from "./hotkey-tracker";

function Tracker() {
  useDictationHotkey(true);
  return null;
}

describe("dictation across the main and dictation windows", () => {
  it("a held hot-key records a snippet whose cleaned text is pasted, saved and announced", async () => {
    const host = memoryHost("main");
    const core = { current: null as string | null };
    host.handle("get_effective_dictation_stt_backend", () => "whisper");
    host.handle("prewarm_snippet_cleaner", () => null);
    host.handle("get_dictation_bar_always_visible", () => false);
    host.handle("get_dictation_hotkey_enabled", () => true);
    host.handle("get_dictation_hotkey", () => "control");
    host.handle("get_frontmost_app", () => "Editor");
    host.handlePartial("get_recording_status", () => ({ is_recording: core.current !== null }));
    host.handle("get_current_recording_id", () => core.current);
    host.handlePartial("get_recording", (args) => ({ id: args.id, kind: "snippet" }));
    host.handle("open_dictation_window", () => null);
    host.handle("hide_dictation_window", () => null);
    host.handle("resize_dictation_window", () => null);
    host.handle("set_dictation_paint", () => null);
    host.handle("start_recording", () => {
      core.current = "snippet_20260102_030405";
      setTimeout(() => host.deliver("recording-started", core.current));
      return core.current;
    });
    host.handle("stop_recording", (args) => {
      const id = String(args.expectedRecordingId);
      core.current = null;
      setTimeout(() => {
        host.deliver("session-stopped", id);
        host.deliver("dictation-session-finalized", { id, backend: "local", transcript: "send the draft today", hadSpeech: true });
      });
      return null;
    });
    host.handle("cleanup_dictation_text", (args) => `${String(args.text).replace(/^s/, "S")}.`);
    host.handle("paste_text_to_frontmost_app", () => null);
    host.handle("save_dictation_snippet_result", () => null);

    render(
      <>
        <Tracker />
        <DictationBar />
      </>,
    );
    await act(flush);
    await act(async () => host.deliver("dictation-hotkey-down", null));
    await screen.findByRole("button", { name: "Stop (paste)" });
    await act(async () => host.deliver("audio-levels", { mic: 0.2, speaker: 0 }));
    await act(() => new Promise((resolve) => setTimeout(resolve, 300)));
    await act(async () => host.deliver("dictation-hotkey-up", null));

    await waitFor(() => expect(host.emitted.some((e) => e.event === "snippets-updated")).toBe(true));
    const call = (cmd: string) => host.calls.find((c) => c.cmd === cmd)?.args;
    expect(call("start_recording")).toMatchObject({ origin: "dictation-hotkey", triggerContext: "hotkey:down" });
    expect(call("stop_recording")).toEqual({ origin: "dictation-hotkey", expectedKind: "snippet", expectedRecordingId: "snippet_20260102_030405" });
    expect(call("paste_text_to_frontmost_app")).toEqual({ text: "Send the draft today.", appName: "Editor" });
    expect(call("save_dictation_snippet_result")).toEqual({
      recordingId: "snippet_20260102_030405",
      notes: "Send the draft today.",
      sourceApp: "Editor",
      dictationTone: "default",
    });
    expect((await screen.findByTestId("dictation-feedback")).textContent).toBe("Pasted");
    expect(host.calls.filter((c) => c.cmd === "start_recording")).toHaveLength(1);
  });
});
