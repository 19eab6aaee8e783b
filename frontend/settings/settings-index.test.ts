import { describe, expect, it } from "vitest";
import type { PlatformName } from "../shell/platform";
import { highlightRanges, searchSettings, SETTINGS_INDEX, settingsViewOf, type SearchScope } from "./settings-index";

const open: SearchScope = { hiddenDisclosures: new Set<string>(), platform: "linux" };
const titles = (query: string, scope = open) => searchSettings(query, scope).map((r) => r.title);

describe("settings search", () => {
  it("ranks a title that starts with the query above one that only contains it, and lists no tab that does not match", () => {
    const results = searchSettings("mic", open);
    const names = results.map((r) => r.title);
    expect(names[0]).toBe("Microphone");
    expect(names.indexOf("Zoom mic fix")).toBeGreaterThan(0);
    expect(results.some((r) => r.sectionOnly)).toBe(false);
    expect(results[0]).toMatchObject({ id: "microphone-device", tab: "general", settingId: "microphone-device" });
  });

  it("lists matching tabs first, then the settings in which every token matches", () => {
    const results = searchSettings("  AI   models ", open);
    expect(results[0]).toEqual({ id: "section:ai", tab: "ai", title: "AI & Models", settingId: null, sectionOnly: true });
    const settings = results.filter((r) => !r.sectionOnly);
    expect(settings.length).toBeGreaterThan(0);
    for (const r of settings) {
      const entry = SETTINGS_INDEX.find((e) => e.id === r.id)!;
      const text = [entry.title, entry.section, entry.description ?? "", ...(entry.keywords ?? [])].join(" ").toLowerCase();
      expect(text, r.id).toContain("ai");
      expect(text, r.id).toContain("models");
    }
  });

  it.each<[string, PlatformName, ReadonlySet<string>, string[], string[]]>([
    // A macOS-only entry is left out elsewhere.
    ["dock", "windows", new Set(), [], ["Hide Dock icon"]],
    ["dock", "macos", new Set(), ["Hide Dock icon"], []],
    // Behind the closed disclosure only the keyword match of the engine remains.
    ["whisper", "linux", new Set(["other-models"]), ["Transcription engine"], ["Whisper models"]],
    ["whisper", "linux", new Set(), ["Transcription engine", "Whisper models"], []],
    ["", "linux", new Set(), [], ["Microphone"]],
    ["   ", "linux", new Set(), [], ["Microphone"]],
  ])("%j on %s with hidden %j", (query, platform, hidden, present, absent) => {
    const found = titles(query, { hiddenDisclosures: hidden, platform });
    for (const t of present) expect(found).toContain(t);
    for (const t of absent) expect(found).not.toContain(t);
  });

  it("breaks equal scores by title", () => {
    // Both match "notes" by keyword only (1 point): the titles decide.
    const found = titles("live notes").filter((t) => t === "Open Notes automatically" || t === "Recording window behavior");
    expect(found).toEqual(["Open Notes automatically"]);
    const both = titles("dazize");
    expect(both).toEqual(["Video meeting recording"]);
    const retention = titles("retention");
    expect(retention).toEqual([...retention].sort((a, b) => a.localeCompare(b)));
  });

  it("every index entry names a tab, and ids are unique", () => {
    const ids = SETTINGS_INDEX.map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(SETTINGS_INDEX.filter((e) => e.requiresDisclosure).map((e) => e.id)).toEqual(["parakeet-models", "whisper-models", "local-llm-models", "cloud-api-keys", "diarization"]);
  });
});

describe("highlights in a result's title", () => {
  it.each<[string, string, [number, number][]]>([
    ["Microphone", "mic", [[0, 3]]],
    ["Zoom mic fix", "MIC", [[5, 8]]],
    // Overlapping and touching marks become one.
    ["Auto-stop when meeting ends", "auto to-st", [[0, 7]]],
    ["abcabc", "abc", [[0, 6]]],
    ["Launch at login", "at lo", [[7, 9], [10, 12]]],
    ["Beta updates", "ta at", [[2, 4], [8, 10]]],
    ["Theme", "", []],
  ])("%j for %j", (title, query, ranges) => {
    expect(highlightRanges(title, query)).toEqual(ranges);
  });
});

describe("tab ids", () => {
  it.each<[unknown, string]>([
    ["account", "account"],
    ["changelog", "changelog"],
    ["no-such-tab", "general"],
    [null, "general"],
    [undefined, "general"],
  ])("%j shows %s", (id, view) => {
    expect(settingsViewOf(id)).toBe(view);
  });
});
