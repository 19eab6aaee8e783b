import { describe, expect, it } from "vitest";
import { describeAi, describeTranscriber, hostedStopped, INITIAL_SOURCE_STATE, modelLabel, nextSourceState, qualityColour, sourceLabel, transcriberUpgrades } from "./providers";

describe("model labels", () => {
  it.each([
    ["llama-3.2-3b-instruct.gguf", "Llama 3.2 3B instruct"],
    ["gpt-5.4-mini", "GPT-5.4 mini"],
    ["claude-haiku-4-5-20251001", "Claude Haiku 4.5"],
    ["llama-3.1-8b-instant", "Llama 3.1 8B Instant"],
    ["mistral_7b.Q4_K_M", "Mistral 7B"],
    ["qwen2.5-14b-chat.safetensors", "Qwen2.5 14B chat"],
    ["my llm  preview", "My LLM preview"],
    ["openai-gpt-oss-120b", "Openai GPT Oss 120B"],
  ])("%s reads %s", (model, label) => {
    expect(modelLabel(model)).toBe(label);
  });
});

describe("transcriber descriptions", () => {
  it.each([
    ["openai:gpt-4o-mini-transcribe", null, "openai", 5, "High performance", "OpenAI (gpt-4o-mini-transcribe)"],
    ["openai:gpt-4o-transcribe", null, "openai", 6, "Very high performance", "OpenAI (gpt-4o-transcribe)"],
    // An explicit model wins over the key's.
    ["openai:gpt-4o-transcribe", "gpt-4o-mini-transcribe", "openai", 5, "High performance", "OpenAI (gpt-4o-mini-transcribe)"],
    ["groq:  ", null, "groq", 4, "Good performance", "Groq"],
    ["ql_transcription", null, "ql_transcription", 7, "Highest performance", "Quillory"],
    ["apple_speech", null, "apple_speech", 1, "Lowest performance", "macOS Speech"],
    ["whisper:large", null, "unknown", 3, "Balanced", "Unknown transcriber"],
    [null, null, "unknown", 3, "Balanced", "Unknown transcriber"],
  ])("%s (model %s) is %s at quality %i", (key, model, id, quality, tier, name) => {
    const d = describeTranscriber(key, model);
    expect({ id: d.id, quality: d.quality, tier: d.tier, name: d.name }).toEqual({ id, quality, tier, name });
  });

  it("tells the Parakeet variants apart by model name", () => {
    expect(describeTranscriber("parakeet", "parakeet-tdt-0.6b-V3").summary).toBe("Best local Parakeet option for non-English European languages.");
    expect(describeTranscriber("parakeet", "parakeet-unified-en").why.startsWith("Parakeet Unified EN is a strong on-device")).toBe(true);
    expect(describeTranscriber("parakeet").summary).toBe("Strong local option for English audio.");
  });

  it("offers only better transcribers, best first", () => {
    const names = transcriberUpgrades(4, [{ id: "gpt-4o-mini-transcribe", name: "GPT-4o mini Transcribe" }]).map((u) => u.name);
    expect(names).toEqual(["Quillory", "Deepgram", "Parakeet", "GPT-4o mini Transcribe"]);
    expect(transcriberUpgrades(7)).toEqual([]);
  });

  it("colours the scale in four bands", () => {
    expect([1, 2, 3, 4, 5, 6, 7].map(qualityColour)).toEqual(["low", "low", "mid", "mid", "high", "high", "top"]);
  });
});

describe("AI backend descriptions", () => {
  it("names models through the label rule and flags the lowest tier", () => {
    expect(describeAi("ollama:llama-3.2-3b-instruct.gguf").name).toBe("Ollama (Llama 3.2 3B instruct)");
    expect(describeAi("openai").detailName).toBe("OpenAI GPT-5.4");
    expect(describeAi("anthropic", "claude-opus-4-7").name).toBe("Claude Opus 4.7");
    expect(describeAi("apple_foundation").warn).toBe(true);
    expect(describeAi("something-else").id).toBe("unknown");
  });
});

describe("transcript source labels", () => {
  it("follows a hosted take-over, its stop and the switch back to this device", () => {
    let s = INITIAL_SOURCE_STATE;
    expect(sourceLabel(s, { engine: "Whisper" }).label).toBe("Transcript source: this device");
    expect(sourceLabel(s, { engine: "Whisper" }).detail).toBe("This transcript is being produced on this device by Whisper. Nothing is coming from Quillory online.");

    s = nextSourceState(s, "quillory_bot", true);
    expect(sourceLabel(s, { deviceStage: "on-device-fallback" })).toMatchObject({
      hosted: true,
      label: "Transcript source: Quillory online (meeting bot)",
    });
    expect(sourceLabel(s, { deviceStage: "on-device-fallback" }).detail).toContain("transcribing on-device as a local backup.");

    s = hostedStopped(s);
    expect(sourceLabel(s).label).toBe("Transcript source: Quillory online (meeting bot, stopped)");
    expect(hostedStopped(s)).toBe(s);

    s = nextSourceState(s, "local", true);
    expect(sourceLabel(s, { engine: "Parakeet" }).label).toBe("Transcript source: this device (online transcript stopped)");
    // Staying local keeps "stopped" once set.
    expect(nextSourceState(s, "local", false)).toBe(s);
  });

  it("credits this device while a bot or teammate records without its transcript", () => {
    expect(sourceLabel(INITIAL_SOURCE_STATE, { sharedCapture: "bot" }).label).toBe("Transcript source: this device (not the bot)");
    expect(sourceLabel(INITIAL_SOURCE_STATE, { sharedCapture: "desktop" }).label).toBe("Transcript source: this device (not the team recording)");
  });
});
