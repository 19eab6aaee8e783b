import { describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { hotkeyLabel, hotkeyShortLabel, isStreamedEngine, toneProfileFor } from "./hotkey";

describe("dictation hot-key names and tone profiles", () => {
  it.each([
    ["option", "windows", "Alt", "Alt"],
    ["command", "windows", "Windows", "Windows"],
    ["command", "linux", "Meta", "Meta"],
    ["command", "macos", "Command", "⌘"],
    ["left_control", "macos", "Left Control", "Left ⌃"],
    ["right_option", "linux", "Right Alt", "Right Alt"],
    ["f13", "linux", "f13", "f13"],
  ] as const)("%s on %s reads %s (short %s)", (name, platform, label, short) => {
    expect(hotkeyLabel(name, platform)).toBe(label);
    expect(hotkeyShortLabel(name, platform)).toBe(short);
  });

  it("no name gives no label", () => {
    expect(hotkeyLabel(null, "linux")).toBeNull();
    expect(hotkeyShortLabel("", "macos")).toBeNull();
  });

  it("the tone profile: the application's entry, else the default profile, else \"default\"; a broken map counts as empty", () => {
    memoryHost("main");
    expect(toneProfileFor("Mail")).toBe("default");
    localStorage.setItem("dictation_default_profile", "casual");
    localStorage.setItem("dictation_profile_by_app", JSON.stringify({ Mail: "formal", Chat: 3 }));
    expect(toneProfileFor("Mail")).toBe("formal");
    expect(toneProfileFor("Chat")).toBe("casual");
    expect(toneProfileFor(null)).toBe("casual");
    localStorage.setItem("dictation_profile_by_app", "{broken");
    expect(toneProfileFor("Mail")).toBe("casual");
  });

  it("streamed engines", () => {
    for (const b of ["ql_transcription", "ql_transcription_eu", "apple_speech", "deepgram"]) expect(isStreamedEngine(b)).toBe(true);
    for (const b of ["whisper", "parakeet", "openai", "auto", null]) expect(isStreamedEngine(b)).toBe(false);
  });
});
