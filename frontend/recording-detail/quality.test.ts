import { describe, expect, it } from "vitest";
import { speakerChipText, speakerLabelInfo, speakerMode, summaryQuality, transcriptionQuality, type TranscriptionSettings } from "./quality";

const settings = (currentBackend: string, extra: Partial<TranscriptionSettings> = {}): TranscriptionSettings => ({
  currentBackend,
  diarizationEnabled: false,
  diarizationAvailable: false,
  transcriptionReady: true,
  ...extra,
});

describe("transcription quality panel", () => {
  it.each([
    // stamped, current → view, offers regenerate
    [{ transcription_provider: "groq:whisper-large-v3" }, settings("ql_transcription"), "notice", true],
    [{ transcription_provider: "deepgram" }, settings("whisper"), "notice", false],
    [{ transcription_provider: "whisper" }, settings("whisper"), "inline", false],
    [{ transcription_provider: "apple_speech" }, settings("apple_speech"), "notice", true],
    [{}, settings("whisper"), "notice", true],
    [{}, settings("whisper", { transcriptionReady: false }), "install", false],
    // A stamped diarization mode alone counts as stamped (with the current transcriber).
    [{ diarization_mode: "local" }, settings("parakeet"), "inline", false],
  ])("%j with %j shows %s", (recording, s, view, regenerate) => {
    const q = transcriptionQuality(recording, s);
    expect([q.view, q.offersRegenerate]).toEqual([view, regenerate]);
  });

  it("an unstamped transcript is an unknown model; the speaker mode follows the setting", () => {
    const q = transcriptionQuality({}, settings("whisper", { diarizationEnabled: true }));
    expect(q.unknownModel).toBe(true);
    expect(q.speakerMode).toBe("local");
    expect(transcriptionQuality({ diarization_mode: "Deepgram" }, settings("whisper")).speakerMode).toBe("deepgram");
  });
});

describe("summary quality", () => {
  it.each([
    ["openai", "ql_agent", "differs", true],
    ["ql_agent", "openai", "differs", false],
    ["openai", "openai", "pill", false],
    [null, "openai", "pill", false],
    ["apple_foundation", "openai", "low", true],
    ["openai", "apple_foundation", "low", false],
    [null, "apple_foundation", "low", false],
  ])("stamp %s with current %s is %s", (stamp, current, state, regenerate) => {
    const q = summaryQuality(stamp, current);
    expect([q.state, q.offersRegenerate]).toEqual([state, regenerate]);
  });
});

describe("speaker labels", () => {
  it.each([
    ["local", false, "Speaker labels is on (Local model)"],
    ["deepgram", false, "Speaker labels is on (Deepgram)"],
    ["channel", false, "Speaker labels is off (Channel-based)"],
    ["off", true, "Speaker labels is off (Off)"],
    ["something-new", false, "Speaker labels (Unknown)"],
  ])("mode %s reads %s", (mode, enabled, text) => {
    expect(speakerChipText(speakerLabelInfo(speakerMode(mode, enabled), false))).toBe(text);
  });

  it("says when the local models are missing", () => {
    expect(speakerLabelInfo("off", false).summary).toBe("No speaker labels — local diarization models not installed.");
    expect(speakerLabelInfo("off", true).summary).toBe("No speaker labels on this recording.");
  });
});
