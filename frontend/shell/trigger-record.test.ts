import { describe, expect, it } from "vitest";
import {
  offerTriggerDebug,
  originLabel,
  readRecordingEnd,
  readSnippetOutcome,
  transcriptionBackendToShow,
  triggerContextLabel,
  writeSnippetTrigger,
} from "./trigger-record";

const outcome = (extra: Record<string, unknown>) =>
  JSON.stringify({ dictationOutcome: { status: "succeeded", stage: "cleanup", message: "ok", ...extra } });

describe("recording trigger record", () => {
  it.each([
    ["absent text", null, null],
    ["unparsable text", "{nope", null],
    ["an array", "[]", null],
    ["status done", outcome({ status: "done" }), null],
    ["no stage", outcome({ stage: undefined }), null],
    ["message not text", outcome({ message: 3 }), null],
    ["outcome not an object", JSON.stringify({ dictationOutcome: "succeeded" }), null],
    [
      "loose members read as their defaults",
      outcome({ code: 7, backend: ["x"], occurredAt: 1, retryCount: "2" }),
      { status: "succeeded", stage: "cleanup", message: "ok", code: null, backend: null, occurredAt: "", retryCount: 0 },
    ],
    [
      "a full outcome",
      outcome({ status: "failed", code: "empty_transcript", backend: "local", occurredAt: "2026-01-02T03:04:05Z", retryCount: 2 }),
      { status: "failed", stage: "cleanup", message: "ok", code: "empty_transcript", backend: "local", occurredAt: "2026-01-02T03:04:05Z", retryCount: 2 },
    ],
  ])("snippet outcome: %s", (_name, text, expected) => {
    expect(readSnippetOutcome(text)).toEqual(expected);
  });

  it("end reason: absent without a reason; a detector keeps its well-typed members only", () => {
    expect(readRecordingEnd(JSON.stringify({ recordingEnd: { recordedAt: "t", origin: "auto", detector: null } }))).toBeNull();
    const end = readRecordingEnd(
      JSON.stringify({
        recordingEnd: {
          reason: "meeting ended",
          recordedAt: 5,
          origin: 1,
          detector: {
            detectionMethod: "window",
            confidence: "0.9",
            graceElapsedSeconds: 12,
            meetingEvidence: { decision: "ended", sdkReason: 4 },
          },
        },
      }),
    );
    expect(end).toEqual({
      reason: "meeting ended",
      recordedAt: "",
      origin: null,
      detector: { detectionMethod: "window", graceElapsedSeconds: 12, meetingEvidence: { decision: "ended" } },
    });
    expect(readRecordingEnd(JSON.stringify({ recordingEnd: { reason: "x", detector: "no" } }))!.detector).toBeNull();
  });

  it("the backend shown: the provider first, else a succeeded snippet outcome's backend, trimmed", () => {
    const debug = outcome({ backend: " local " });
    expect(transcriptionBackendToShow({ transcription_provider: " deepgram ", kind: "snippet" })).toBe("deepgram");
    expect(transcriptionBackendToShow({ kind: "snippet", transcript: "hi", auto_trigger_debug: debug })).toBe("local");
    expect(transcriptionBackendToShow({ kind: "snippet", transcript: " ", auto_trigger_debug: debug })).toBeNull();
    expect(transcriptionBackendToShow({ kind: "meeting", transcript: "hi", auto_trigger_debug: debug })).toBeNull();
    expect(transcriptionBackendToShow({ kind: "snippet", transcript: "hi", auto_trigger_debug: outcome({ status: "failed", backend: "local" }) })).toBeNull();
  });

  it("offers the debug view only with developer features, for live, recorded or originated recordings", () => {
    expect(offerTriggerDebug(false, { auto_trigger_debug: "{}" }, true)).toBe(false);
    expect(offerTriggerDebug(true, {}, true)).toBe(true);
    expect(offerTriggerDebug(true, { auto_trigger_debug: "{}" }, false)).toBe(true);
    expect(offerTriggerDebug(true, { recording_origin: "manual" }, false)).toBe(true);
    expect(offerTriggerDebug(true, { auto_trigger_debug: "nope" }, false)).toBe(false);
  });

  it("labels origins and trigger contexts", () => {
    expect(originLabel("dictation-bar")).toBe("Dictation Bar");
    expect(originLabel("notchbar")).toBe("Notch Bar");
    expect(originLabel("tray_menu-item")).toBe("Tray Menu Item");
    expect(triggerContextLabel("hotkey:down")).toBe("Hotkey Down");
    expect(triggerContextLabel("ui_idle-pill")).toBe("Ui Idle Pill");
    expect(triggerContextLabel("")).toBeNull();
  });

  it("writes a snippet trigger with nulls for missing values and the reason sentence", () => {
    const piggyback = JSON.parse(writeSnippetTrigger({ recordedAt: "2026-01-01T00:00:00.000Z", origin: "notchbar", sessionKind: "piggyback" }));
    expect(piggyback).toEqual({
      debugKind: "snippet-trigger",
      recordedAt: "2026-01-01T00:00:00.000Z",
      origin: "notchbar",
      triggerContext: null,
      sessionKind: "piggyback",
      sourceApp: null,
      dictationTone: null,
      parentRecordingId: null,
      captureSystemAudio: null,
      micMuted: null,
      speakerMuted: null,
      reason: "Snippet was captured from Notch Bar while another recording was already running.",
    });
    const withAll = JSON.parse(
      writeSnippetTrigger({
        recordedAt: "t",
        origin: "dictation-bar",
        triggerContext: "hotkey:start-piggyback",
        sessionKind: "piggyback",
        sourceApp: "Editor",
        parentRecordingId: "rec-1",
        dictationOutcome: { status: "succeeded", stage: "cleanup", code: null, message: "m", backend: null, occurredAt: "t", retryCount: 0 },
      }),
    );
    expect(withAll.reason).toBe("Snippet was captured from Dictation Bar via Hotkey Start Piggyback while focused on Editor while recording rec-1 was already running.");
    expect(withAll.dictationOutcome.status).toBe("succeeded");
    const own = JSON.parse(writeSnippetTrigger({ recordedAt: "t", origin: "dictation-hotkey", triggerContext: "hotkey:down", sessionKind: "snippet" }));
    expect(own.reason).toBe("Snippet session started from Dictation Hotkey via Hotkey Down.");
    expect("dictationOutcome" in own).toBe(false);
  });
});
