import { describe, expect, it } from "vitest";
import { bestTranscript, hasWords, mergeFinalAndInterim, normalizeText, stripStatusLines, wordCount } from "./text-rules";

describe("dictation text rules", () => {
  it("normalises white space and counts words", () => {
    expect(normalizeText("  hello \t  world  \nnext\t line  ")).toBe("hello world\nnext line");
    expect(wordCount(" one  two\nthree ")).toBe(3);
    expect(wordCount("   ")).toBe(0);
    expect(hasWords(" ... ")).toBe(false);
    expect(hasWords("— 3 —")).toBe(true);
  });

  it("removes empty lines and connection notices, tagged or not, in any case", () => {
    expect(stripStatusLines("[local] Transcription server connected\n\nhello there\nTRANSCRIPTION SERVER CONNECTED")).toBe("hello there");
  });

  it.each([
    ["empty interim keeps the final text", ["hello world"], "", "hello world"],
    ["empty final text takes the interim", [], "  hello  ", "hello"],
    ["interim inside the final text", ["Hello world again"], "WORLD", "Hello world again"],
    ["final text inside the interim", ["hello"], "hello world", "hello world"],
    ["interim equal to the last words, punctuation aside", ["so we met. Then lunch,"], "then lunch", "so we met. Then lunch,"],
    ["overlapping run appended once", ["we should meet on"], "meet on Tuesday at noon", "we should meet on Tuesday at noon"],
    ["no overlap appends the interim", ["first part"], "second part", "first part second part"],
    ["final lines are joined with spaces", ["one two", "three"], "three four", "one two three four"],
  ])("merge: %s", (_name, finals, interim, expected) => {
    expect(mergeFinalAndInterim(finals, interim)).toBe(expected);
  });

  it.each([
    ["local empty gives the backend", "", "backend text", "backend text"],
    ["status lines are not text", "[asr] transcription server connected", "backend text", "backend text"],
    ["the longer when one holds the other", "hello world", "hello", "hello world"],
    ["more words wins", "one two three", "four five", "one two three"],
    ["equal words, longer text wins", "alpha beta", "gamma delta!", "gamma delta!"],
    ["full tie goes to the backend", "abc def", "xyz uvw", "xyz uvw"],
  ])("best of local and backend: %s", (_name, local, backend, expected) => {
    expect(bestTranscript(local, backend)).toBe(expected);
  });
});
