import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import type { CommandArgs } from "../shell/bridge";
import { DictationSession } from "./dictation-session";
import { finalizeWatchdogMs, readFinalizedPayload } from "./finalized-payload";
import { FINALIZATION_TIMEOUT_MESSAGE, LATE_TRANSCRIPT_COPIED, NOTHING_CAPTURED, TRANSCRIPTION_FAILED } from "./session-view";
import { piggybackSnippetId, snippetTitle } from "./snippet-naming";

function sessionHost(options: { alwaysVisible?: boolean; hovered?: () => boolean } = {}) {
  const host = memoryHost("dictation");
  const state = {
    current: null as string | null,
    recording: false,
    cleanup: (args: CommandArgs["cleanup_dictation_text"]): string | Promise<string> => `Clean: ${args.text}`,
    paste: (_args: CommandArgs["paste_text_to_frontmost_app"]): null => null,
    saveResult: (_args: CommandArgs["save_dictation_snippet_result"]): null => null,
    accessible: false,
  };
  host.handle("get_frontmost_app", () => "Editor");
  host.handlePartial("get_recording_status", () => ({ is_recording: state.recording }));
  host.handle("get_current_recording_id", () => state.current);
  host.handlePartial("get_recording", (args) => ({ id: args.id, kind: "snippet", transcript: "", source_app: "Editor" }));
  host.handle("start_recording", () => {
    state.current = "snippet_1";
    return "snippet_1";
  });
  host.handle("stop_recording", () => {
    state.current = null;
    return null;
  });
  host.handle("cleanup_dictation_text", (args) => state.cleanup(args));
  host.handle("paste_text_to_frontmost_app", (args) => state.paste(args));
  host.handle("set_clipboard_text", () => null);
  host.handle("save_dictation_snippet_result", (args) => state.saveResult(args));
  host.handle("delete_recording", () => null);
  host.handle("create_recording", () => null);
  host.handle("hide_dictation_window", () => null);
  host.handle("check_accessibility_access", () => state.accessible);
  host.handle("request_accessibility_access", () => null);
  const session = new DictationSession({ alwaysVisible: () => options.alwaysVisible ?? false, hovered: options.hovered ?? (() => false) });
  const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  const events = (name: string) => host.emitted.filter((e) => e.event === name).map((e) => e.payload);
  return { host, state, session, calls, events };
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

async function listeningSnippet(s: ReturnType<typeof sessionHost>) {
  void s.session.start("event:start");
  await advance(0);
  expect(s.session.snapshot()).toMatchObject({ mode: "listening", kind: "snippet", sessionId: "snippet_1" });
}

const finalized = (extra: Record<string, unknown> = {}) => readFinalizedPayload({ id: "snippet_1", backend: "local", transcript: "", hadSpeech: true, ...extra });

describe("dictation session", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date(2026, 0, 2, 3, 4, 5) });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("starts a snippet with the bar's arguments, then cleans up, pastes, saves and hides 2 s later", async () => {
    const s = sessionHost();
    localStorage.setItem("dictation_profile_by_app", JSON.stringify({ Editor: "formal" }));
    await listeningSnippet(s);
    expect(s.calls("start_recording")[0]).toMatchObject({ kind: "snippet", origin: "dictation-bar", triggerContext: "event:start", sourceApp: "Editor", dictationTone: "formal", speakerMuted: true });
    expect(s.events("dictation-bar-state")).toContainEqual({ mode: "listening", stopping: false, snippetId: "snippet_1" });
    void s.session.finalize(finalized({ transcript: "  hello   world " }));
    await advance(0);
    expect(s.calls("cleanup_dictation_text")[0]).toEqual({ text: "hello world", targetApp: "Editor", profile: "formal", extraInstructions: null });
    expect(s.calls("paste_text_to_frontmost_app")[0]).toEqual({ text: "Clean: hello world", appName: "Editor" });
    expect(s.calls("save_dictation_snippet_result")[0]).toEqual({ recordingId: "snippet_1", notes: "Clean: hello world", sourceApp: "Editor", dictationTone: "formal" });
    expect(s.events("snippets-updated")).toEqual([{}]);
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: "Pasted", finalText: "Clean: hello world" });
    expect(localStorage.getItem("dictation_auto_paste")).toBe("true");
    await advance(1999);
    expect(s.calls("hide_dictation_window")).toHaveLength(0);
    await advance(1);
    expect(s.calls("hide_dictation_window")).toHaveLength(1);
    expect(s.session.snapshot().mode).toBe("idle");
  });

  it("a clean-up that has not answered after 13 s pastes the raw text", async () => {
    const s = sessionHost();
    s.state.cleanup = () => new Promise(() => {});
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "raw words here" }));
    await advance(12_999);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.session.snapshot().mode).toBe("processing");
    await advance(1);
    expect(s.calls("paste_text_to_frontmost_app")[0]).toEqual({ text: "raw words here", appName: "Editor" });
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: "Pasted" });
  });

  it("a failed clean-up and the raw mode both paste the transcript as heard", async () => {
    for (const setup of [(s: ReturnType<typeof sessionHost>) => (s.state.cleanup = () => Promise.reject(new Error("no model"))), () => localStorage.setItem("dictation_cleanup_mode", "raw")]) {
      const s = sessionHost();
      setup(s);
      await listeningSnippet(s);
      void s.session.finalize(finalized({ transcript: "as heard" }));
      await advance(0);
      expect(s.calls("paste_text_to_frontmost_app")[0].text).toBe("as heard");
      s.session.dispose();
    }
  });

  it("an empty final transcript pastes the settled live text (final lines merged with the interim)", async () => {
    const s = sessionHost();
    s.state.cleanup = (args) => String(args.text);
    await listeningSnippet(s);
    s.session.onMicLevel(0.3);
    s.session.onTranscript({ text: "we should meet on", is_final: true, source: "mic", start: 0 });
    s.session.onTranscript({ text: "we should meet on", is_final: true, source: "mic", start: 0 }); // repeated final
    s.session.onTranscript({ text: "ignored", is_final: true, source: "speaker" });
    s.session.onTranscript({ text: "meet on Tuesday", isFinal: false });
    void s.session.finalize(finalized({ transcript: "" }));
    await advance(100);
    expect(s.session.snapshot().mode).toBe("processing"); // interim still pending
    s.session.onTranscript({ text: "meet on Tuesday", is_final: true, source: "mixed", start: 1.5 });
    await advance(1000);
    expect(s.calls("paste_text_to_frontmost_app")[0].text).toBe("we should meet on Tuesday");
  });

  it("nothing said: the snippet is deleted and the bar shows \"Nothing captured\" and hides 900 ms later", async () => {
    const s = sessionHost();
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "", hadSpeech: false }));
    await advance(950); // the live text is given its longest settle wait
    expect(s.calls("delete_recording")).toEqual([{ id: "snippet_1" }]);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: NOTHING_CAPTURED });
    await advance(900);
    expect(s.session.snapshot()).toMatchObject({ mode: "idle" });
    expect(s.calls("hide_dictation_window")).toHaveLength(1);
    expect(s.events("dictation-bar-state")).toContainEqual({ mode: "done", stopping: false, snippetId: "snippet_1" });
  });

  it("one word at a microphone level under 0.015 is nothing usable; the audio is kept for a re-transcription", async () => {
    const s = sessionHost();
    await listeningSnippet(s);
    s.session.onMicLevel(0.012);
    s.session.onTranscript({ text: "you", is_final: true, source: "mic" });
    void s.session.finalize(finalized({ transcript: "", hadSpeech: false }));
    await advance(1000);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.calls("delete_recording")).toHaveLength(0);
    expect(s.session.snapshot()).toMatchObject({ mode: "error", errorText: TRANSCRIPTION_FAILED, feedback: "Re-transcribe from Snippets" });
    expect(s.events("snippets-updated")).toEqual([{}]);
  });

  it("with pasting off the text is only copied", async () => {
    const s = sessionHost();
    localStorage.setItem("dictation_auto_paste", "false");
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "copy me" }));
    await advance(0);
    expect(s.calls("set_clipboard_text")).toEqual([{ text: "Clean: copy me" }]);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.session.snapshot().feedback).toBe("Copied");
  });

  it("a clean-up the core skipped for its model's speed is said next to the paste result, and only for that dictation", async () => {
    const s = sessionHost();
    const reason = "the local model is too slow on this computer right now";
    // The core tells the page before its answer, which is then the text as said.
    s.state.cleanup = (args) => {
      s.host.deliver("dictation-cleanup-skipped", { reason });
      return args.text;
    };
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "lets meet at noon" }));
    await advance(0);
    expect(s.calls("paste_text_to_frontmost_app")[0]).toEqual({ text: "lets meet at noon", appName: "Editor" });
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: `Pasted (not cleaned up: ${reason})` });

    // The next dictation's clean-up runs: nothing is said of the last one.
    await advance(2000);
    s.state.cleanup = (args) => `Clean: ${args.text}`;
    s.state.current = null;
    s.host.handle("start_recording", () => (s.state.current = "snippet_2"));
    void s.session.start("event:start");
    await advance(0);
    void s.session.finalize(finalized({ id: "snippet_2", transcript: "see you then" }));
    await advance(0);
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: "Pasted", finalText: "Clean: see you then" });
  });

  it("a paste refused for accessibility prompts at most once every 30 minutes", async () => {
    const s = sessionHost();
    s.state.paste = () => {
      throw new Error("Accessibility permission is required to paste");
    };
    for (let round = 0; round < 3; round++) {
      const id = `snippet_r${round}`;
      s.host.handle("start_recording", () => (s.state.current = id));
      void s.session.start("event:start");
      await advance(0);
      void s.session.finalize(finalized({ id, transcript: `round ${round}` }));
      await advance(0);
      expect(s.session.snapshot().feedback).toBe("Enable Accessibility to auto-paste");
      await advance(round === 1 ? 1_800_000 : 60_000);
    }
    expect(s.calls("request_accessibility_access")).toHaveLength(2);
  });

  it("a core that cannot yet save the snippet's text says so next to the paste result", async () => {
    const s = sessionHost();
    s.state.saveResult = () => {
      throw new Error("Command save_dictation_snippet_result is not available yet");
    };
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "words" }));
    await advance(0);
    expect(s.session.snapshot().feedback).toBe("Pasted (not saved to Snippets: This program cannot do that yet. Update it, then try again.)");
    expect(s.events("snippets-updated")).toEqual([]);
  });

  it("a cancelled snippet is kept with its transcript when there was speech, deleted otherwise", async () => {
    for (const [hadSpeech, transcript, kept] of [
      [true, "", true],
      [false, "some words", true],
      [false, "", false],
    ] as const) {
      const s = sessionHost();
      await listeningSnippet(s);
      s.state.current = "snippet_1";
      await s.session.cancel();
      expect(s.session.snapshot()).toMatchObject({ mode: "processing", cancelling: true, stopping: true });
      expect(s.calls("stop_recording")).toHaveLength(1);
      void s.session.finalize(finalized({ transcript, hadSpeech }));
      await advance(0);
      expect(s.calls("save_dictation_snippet_result")).toHaveLength(kept ? 1 : 0);
      expect(s.calls("delete_recording")).toHaveLength(kept ? 0 : 1);
      expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
      expect(s.session.snapshot().mode).toBe("idle");
      s.session.dispose();
    }
  });

  it("a hot-key stop shows the stopping look at once and leaves it when the stop fails", async () => {
    const s = sessionHost();
    await listeningSnippet(s);
    s.session.onStopRequested("other", false);
    expect(s.session.snapshot().stopping).toBe(false);
    s.session.onStopRequested("snippet_1", false);
    expect(s.session.snapshot().stopping).toBe(true);
    s.session.onStopFailed("snippet_1");
    expect(s.session.snapshot()).toMatchObject({ mode: "listening", stopping: false });
  });

  it("\"toggle\" while processing does nothing", async () => {
    const s = sessionHost();
    s.state.cleanup = () => new Promise(() => {});
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "words" }));
    await advance(0);
    s.session.onRequest("toggle", "event");
    await advance(0);
    expect(s.session.snapshot().mode).toBe("processing");
    expect(s.calls("start_recording")).toHaveLength(1);
    expect(s.calls("stop_recording")).toHaveLength(0);
  });

  it("during a meeting recording a dictation piggybacks on its transcript and is saved as a new snippet at the end", async () => {
    const s = sessionHost();
    s.state.recording = true;
    s.state.current = "meeting_7";
    void s.session.start("event:start");
    await advance(0);
    expect(s.session.snapshot()).toMatchObject({ mode: "listening", kind: "piggyback" });
    s.session.onMicLevel(0.2);
    s.session.onTranscript({ text: "please send the report", is_final: true, source: "mic" });
    void s.session.stop();
    await advance(1000);
    expect(s.calls("start_recording")).toHaveLength(0);
    const created = s.calls("create_recording")[0].recording as Record<string, unknown>;
    expect(created).toMatchObject({
      kind: "snippet",
      title: "please send the report",
      recording_origin: "dictation-bar",
      transcript: "please send the report",
      notes: "Clean: please send the report",
      source_app: "Editor",
      is_favorite: false,
    });
    expect(created.id).toMatch(/^snippet_20260102_030405_[0-9a-f]{6}$/);
    const trigger = JSON.parse(String(created.auto_trigger_debug));
    expect(trigger).toMatchObject({ debugKind: "snippet-trigger", sessionKind: "piggyback", parentRecordingId: "meeting_7", origin: "dictation-bar" });
    expect(trigger.dictationOutcome).toMatchObject({ status: "succeeded", stage: "cleanup", message: "Dictation was transcribed and saved successfully.", retryCount: 0 });
    expect(s.events("snippets-updated")).toEqual([{}]);
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: "Pasted" });
  });

  it("a piggyback of one word at a level under 0.015 is \"Nothing captured\" and saves nothing", async () => {
    const s = sessionHost();
    s.state.recording = true;
    void s.session.start("event:start");
    await advance(0);
    s.session.onMicLevel(0.01);
    s.session.onTranscript({ text: "Okay.", is_final: true, source: "mic" });
    void s.session.stop();
    await advance(1000);
    expect(s.calls("create_recording")).toHaveLength(0);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.session.snapshot()).toMatchObject({ mode: "done", feedback: NOTHING_CAPTURED });
  });

  it("without a finalized payload, the stored transcript finishes the snippet 3.5 s after it stopped", async () => {
    const s = sessionHost();
    s.host.handlePartial("get_recording", (args) => ({ id: args.id, kind: "snippet", transcript: "stored words", source_app: "Mail", dictation_tone: "casual" }));
    await listeningSnippet(s);
    s.state.current = null;
    s.session.onSessionStopped("snippet_1");
    await advance(3499);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    await advance(1);
    expect(s.calls("paste_text_to_frontmost_app")[0]).toEqual({ text: "Clean: stored words", appName: "Editor" });
    expect(s.calls("save_dictation_snippet_result")[0]).toMatchObject({ dictationTone: "casual" });
  });

  it("piggyback ids never repeat within a second and titles keep six words within 48 characters", () => {
    const at = new Date(2026, 0, 2, 3, 4, 5);
    expect(piggybackSnippetId(at)).not.toBe(piggybackSnippetId(at));
    expect(snippetTitle("one two three four five six seven")).toBe("one two three four five six");
    expect(snippetTitle("a".repeat(60))).toHaveLength(48);
    expect(snippetTitle("  ")).toBe("Snippet");
  });

  it("the window does not hide while the cursor is over it, and hides as soon as it leaves", async () => {
    let over = true;
    const s = sessionHost({ hovered: () => over });
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "words" }));
    await advance(5000);
    expect(s.session.snapshot().mode).toBe("done");
    expect(s.calls("hide_dictation_window")).toHaveLength(0);
    over = false;
    s.session.cursorLeft();
    expect(s.calls("hide_dictation_window")).toHaveLength(1);
    expect(s.session.snapshot().mode).toBe("idle");
  });

  it("when always visible, a finished dictation returns to the pill after 1.5 s without hiding", async () => {
    const s = sessionHost({ alwaysVisible: true });
    await listeningSnippet(s);
    void s.session.finalize(finalized({ transcript: "words" }));
    await advance(1500);
    expect(s.session.snapshot().mode).toBe("idle");
    expect(s.calls("hide_dictation_window")).toHaveLength(0);
  });

  it("a stop or cancel asked while the snippet is starting is carried out once it has started", async () => {
    for (const intent of ["stop", "cancel"] as const) {
      const s = sessionHost();
      let open!: () => void;
      const gate = new Promise<void>((resolve) => (open = resolve));
      s.host.handle("start_recording", async () => {
        await gate;
        s.state.current = "snippet_1";
        return "snippet_1";
      });
      void s.session.start("ui:idle-pill");
      await advance(0);
      expect(s.session.snapshot().mode).toBe("starting");
      void (intent === "stop" ? s.session.stop() : s.session.cancel());
      expect(s.session.snapshot().stopping).toBe(true);
      open();
      await advance(0);
      expect(s.calls("stop_recording")).toEqual([{ origin: "dictation-bar", expectedKind: "snippet", expectedRecordingId: "snippet_1" }]);
      expect(s.session.snapshot()).toMatchObject(intent === "stop" ? { mode: "listening", stopping: true } : { mode: "processing", cancelling: true });
      s.session.dispose();
    }
  });

  it("a stopped snippet whose final transcript never comes is kept as failed instead of waiting for ever", async () => {
    const s = sessionHost();
    s.host.handle("save_dictation_snippet_outcome", () => null);
    await listeningSnippet(s);
    await advance(30_000); // listened 30 s: the bound is 10 s + 30 s / 3 = 20 s
    s.session.onStopRequested("snippet_1", false);
    await advance(19_999);
    expect(s.session.snapshot()).toMatchObject({ mode: "listening", stopping: true });
    await advance(1);
    expect(s.session.snapshot()).toMatchObject({ mode: "error", errorText: FINALIZATION_TIMEOUT_MESSAGE, feedback: "Retry from Snippets" });
    expect(s.calls("save_dictation_snippet_outcome")).toEqual([
      { recordingId: "snippet_1", status: "failed", stage: "finalization", code: "finalization_timeout", message: FINALIZATION_TIMEOUT_MESSAGE, backend: null, incrementRetryCount: false },
    ]);
    expect(s.events("snippets-updated")).toEqual([{ recordingId: "snippet_1" }]);
    // The transcript arriving after that is not lost: it is copied and kept
    // on the snippet, never pasted (the user may be typing elsewhere), and
    // the bar still showing the failure says so.
    void s.session.finalize(finalized({ transcript: "late  words", sourceApp: "Editor" }));
    await advance(0);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.calls("cleanup_dictation_text")).toHaveLength(0);
    expect(s.calls("set_clipboard_text")).toEqual([{ text: "late words" }]);
    expect(s.calls("save_dictation_snippet_result")).toEqual([{ recordingId: "snippet_1", notes: "late words", sourceApp: "Editor", dictationTone: null }]);
    expect(s.session.snapshot()).toMatchObject({ mode: "done", finalText: "late words", feedback: LATE_TRANSCRIPT_COPIED });
    // Once only.
    void s.session.finalize(finalized({ transcript: "late words" }));
    await advance(0);
    expect(s.calls("save_dictation_snippet_result")).toHaveLength(1);
    expect(finalizeWatchdogMs(0)).toBe(15_000);
    expect(finalizeWatchdogMs(600_000)).toBe(45_000);
  });

  it("a transcript that comes after the bar gave up and went to rest is saved to the snippet without touching the clipboard", async () => {
    const s = sessionHost();
    s.host.handle("save_dictation_snippet_outcome", () => null);
    await listeningSnippet(s);
    s.session.onStopRequested("snippet_1", false);
    await advance(15_000);
    expect(s.session.snapshot()).toMatchObject({ mode: "error", errorText: FINALIZATION_TIMEOUT_MESSAGE });
    await advance(10_000);
    expect(s.session.snapshot().mode).toBe("idle");
    void s.session.finalize(finalized({ transcript: "came at last" }));
    await advance(0);
    expect(s.calls("save_dictation_snippet_result")).toEqual([{ recordingId: "snippet_1", notes: "came at last", sourceApp: null, dictationTone: null }]);
    expect(s.calls("set_clipboard_text")).toHaveLength(0);
    expect(s.calls("paste_text_to_frontmost_app")).toHaveLength(0);
    expect(s.session.snapshot().mode).toBe("idle");
  });
});
