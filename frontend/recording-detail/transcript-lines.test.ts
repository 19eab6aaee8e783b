import { describe, expect, it } from "vitest";
import { copyForm, highlightRuns, searchLines, shownLines, structuredLines, textLine, textLines, transcriptText } from "./transcript-lines";

describe("text transcript lines", () => {
  it.each([
    ["[Speaker 3] the budget is final", { text: "the budget is final", source: "mixed", speaker: 2, speakerLabel: "Speaker 3" }],
    ["[speaker1]hi", { text: "hi", source: "mixed", speaker: 0, speakerLabel: "Speaker 1" }],
    ["[Not You] sure", { text: "sure", source: "speaker", speaker: 1, speakerLabel: "Speaker 2" }],
    ["[NOT_YOU] ok", { text: "ok", source: "speaker", speaker: 1, speakerLabel: "Speaker 2" }],
    ["[You]   hello", { text: "hello", source: "mic", speaker: 0, speakerLabel: "Speaker 1" }],
    ["[mic] hello", { text: "hello", source: "mic", speaker: 0, speakerLabel: "Speaker 1" }],
    ["[Ann Lee] thanks all", { text: "thanks all", source: "mixed" }],
    ["[Speaker 0] zero is no speaker", { text: "zero is no speaker", source: "mixed" }],
    ["no label here", { text: "no label here", source: "mixed" }],
    // A label with nothing after it is not a label.
    ["[Speaker 2]", { text: "[Speaker 2]", source: "mixed" }],
    ["[a]b] text", { text: "b] text", source: "mixed" }],
  ])("%s", (raw, expected) => {
    const { timestamp: _t, ...line } = textLine(raw, 0);
    expect(line).toEqual(expected);
  });

  it("drops empty lines and spaces timestamps one millisecond apart", () => {
    const lines = textLines("[mic] a\n\n  \r\n[system] b\n", 1000);
    expect(lines.map((l) => [l.text, l.timestamp])).toEqual([
      ["a", 1000],
      ["b", 1001],
    ]);
  });
});

describe("structured transcript", () => {
  it("maps segments from the stored JSON text", () => {
    const json = JSON.stringify({ segments: [{ text: "hi", source: "mic", speaker: 0, speaker_label: "Ann", confidence: 0.9, timestamp: 5 }, { source: "robot" }] });
    expect(structuredLines(json, 7)).toEqual([
      { text: "hi", timestamp: 5, source: "mic", speaker: 0, speakerLabel: "Ann", confidence: 0.9 },
      { text: "", timestamp: 7, source: "mixed" },
    ]);
  });

  it.each([["{}"], ['{"segments":[]}'], ["not json"], [null]])("has no lines for %s", (json) => {
    expect(structuredLines(json)).toBeNull();
  });
});

describe("what is shown, searched and copied", () => {
  const lines = [
    ...textLines("[Speaker 2] agenda first\n[mic] Connected to transcription server\n[Speaker 2] then budget\n[Ann] hello", 0),
    { text: "machine only", timestamp: 9, source: "other" as const },
  ];

  it("never shows server notices or lines from other sources", () => {
    expect(shownLines(lines).map((l) => l.text)).toEqual(["agenda first", "then budget", "hello"]);
  });

  it("finds every line of a speaker by its label", () => {
    expect(searchLines(lines, "  speaker 2 ").map((l) => l.text)).toEqual(["agenda first", "then budget"]);
    expect(searchLines(lines, "BUDGET").map((l) => l.text)).toEqual(["then budget"]);
  });

  it("copies labelled lines with their label", () => {
    expect(copyForm(lines[0])).toBe("Speaker 2: agenda first");
    expect(transcriptText(lines)).toBe("Speaker 2: agenda first\nSpeaker 2: then budget\nhello");
  });

  it("highlights every case-insensitive occurrence", () => {
    expect(highlightRuns("Ba ba BA", "ba")).toEqual([
      { text: "Ba", hit: true },
      { text: " ", hit: false },
      { text: "ba", hit: true },
      { text: " ", hit: false },
      { text: "BA", hit: true },
    ]);
  });
});
