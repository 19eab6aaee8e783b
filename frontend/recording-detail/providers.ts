// Which engine made a transcript or a summary, in words a user can weigh:
// the transcriber and AI backend descriptions on one seven-step quality
// scale, the label rule for raw model names, and the labels that say where a
// live transcript's text comes from.

export const QUALITY_MAX = 7;

export interface ProviderDescription {
  id: string;
  name: string;
  detailName: string | null;
  quality: number;
  tier: string;
  summary: string;
  why: string;
  caveats?: string;
  warn: boolean;
}

export type QualityColour = "top" | "high" | "mid" | "low";

export function qualityColour(quality: number): QualityColour {
  if (quality >= 7) return "top";
  if (quality >= 5) return "high";
  if (quality >= 3) return "mid";
  return "low";
}

export function qualityText(quality: number): string {
  return `Quality ${quality} of ${QUALITY_MAX}`;
}

// ---- model labels ----

const FIXED_MODEL_LABELS: Record<string, string> = {
  "gpt-5.4": "GPT-5.4",
  "gpt-5.4-mini": "GPT-5.4 mini",
  "gpt-5.4-nano": "GPT-5.4 nano",
  "gpt-5": "GPT-5 (legacy)",
  "gpt-4o": "GPT-4o (legacy)",
  "claude-sonnet-4-6": "Claude Sonnet 4.6",
  "claude-opus-4-7": "Claude Opus 4.7",
  "claude-haiku-4-5-20251001": "Claude Haiku 4.5",
  "claude-sonnet-4-20250514": "Claude Sonnet 4 (legacy)",
  "claude-opus-4-20250514": "Claude Opus 4 (legacy)",
};
const ACRONYMS: Record<string, string> = { gpt: "GPT", ai: "AI", llm: "LLM" };
const LOWER_WORDS = new Set(["mini", "nano", "turbo", "instruct", "versatile", "chat", "preview", "latest", "legacy"]);

/** A raw model name as people read it: "llama-3.2-3b-instruct.gguf" → "Llama 3.2 3B instruct". */
export function modelLabel(model: string): string {
  const fixed = FIXED_MODEL_LABELS[model];
  if (fixed) return fixed;
  const base = model.replace(/\.(gguf|bin|safetensors)$/i, "").replace(/\.q\d.*$/i, "");
  return base
    .split(/[-_\s]+/)
    .filter((part) => part.length > 0)
    .map((part) => {
      const lower = part.toLowerCase();
      if (ACRONYMS[lower]) return ACRONYMS[lower];
      if (LOWER_WORDS.has(lower)) return lower;
      if (/^\d+(\.\d+)?b$/i.test(part)) return part.toUpperCase();
      if (/^\d/.test(part)) return part;
      return part.charAt(0).toUpperCase() + part.slice(1);
    })
    .join(" ");
}

// ---- transcribers ----

const TRANSCRIBER_IDS = new Set(["apple_speech", "whisper", "parakeet", "openai", "groq", "deepgram", "ql_transcription"]);

export interface TranscriberKey {
  id: string;
  model: string | null;
}

/** Reads a transcriber key; an explicit model wins over the key's own. */
export function parseTranscriberKey(key: string | null | undefined, explicitModel?: string | null): TranscriberKey {
  const raw = (key ?? "").trim();
  let id = "unknown";
  let model: string | null = null;
  const prefixed = /^(groq|openai):(.*)$/s.exec(raw);
  if (prefixed) {
    id = prefixed[1];
    model = prefixed[2].trim() || null;
  } else if (TRANSCRIBER_IDS.has(raw)) {
    id = raw;
  }
  const explicit = explicitModel?.trim();
  if (explicit) model = explicit;
  return { id, model };
}

function parakeetVariant(model: string | null): "multilingual" | "unified" | "english" {
  const m = (model ?? "").toLowerCase();
  if (m.includes("v3") || m.includes("multilingual")) return "multilingual";
  if (m.includes("unified")) return "unified";
  return "english";
}

const HOSTED_SHARPER = "Hosted providers (Deepgram, Quillory) are still noticeably better on tough audio, but Parakeet is the best you can do without sending audio off-device.";

export function describeTranscriber(key: string | null | undefined, explicitModel?: string | null): ProviderDescription {
  const { id, model: m } = parseTranscriberKey(key, explicitModel);
  const named = (base: string) => (m ? `${base} (${m})` : base);
  switch (id) {
    case "apple_speech":
      return {
        id,
        name: "macOS Speech",
        detailName: "macOS Speech (Apple dictation)",
        quality: 1,
        tier: "Lowest performance",
        summary: "Fast, no download, but the lowest-quality option.",
        why: "Uses macOS built-in dictation. It runs fastest and needs zero disk space, but it has the lowest accuracy of any transcriber here. Expect missed words and weak handling of jargon, names, and accents — fine for quick notes, not for anything you need to quote or re-read precisely.",
        caveats: "Weakest option for technical terms, proper nouns, and non-native accents. Best paired with a follow-up manual edit if accuracy matters.",
        warn: true,
      };
    case "whisper":
      return {
        id,
        name: named("Whisper"),
        detailName: m ? `OpenAI Whisper — ${m}` : "OpenAI Whisper (local)",
        quality: 3,
        tier: "Balanced",
        summary: "Solid multilingual accuracy, runs entirely on-device.",
        why: "OpenAI Whisper runs locally with no network calls. Its accuracy follows the size of the model installed in Settings › AI & Models: the larger ones are reliable on most audio and languages, the smaller ones trade accuracy for speed and memory.",
        caveats: "Smaller Whisper variants (tiny / base) trade accuracy for speed. Hosted providers (Groq, Deepgram, Quillory) are consistently sharper on difficult audio.",
        warn: false,
      };
    case "groq":
      return {
        id,
        name: named("Groq"),
        detailName: m ? `Groq — ${m}` : "Groq cloud",
        quality: 4,
        tier: "Good performance",
        summary: "Fast hosted Whisper-class models over your Groq API key.",
        why: "Runs a Whisper-class model on Groq infrastructure — typically faster than local inference, with accuracy comparable to Whisper Large. A solid step up from local Whisper, but Deepgram and Quillory are still sharper on meeting audio.",
        caveats: "Audio leaves your device. Uses your Groq quota.",
        warn: false,
      };
    case "openai": {
      const mini = m === "gpt-4o-mini-transcribe";
      return {
        id,
        name: named("OpenAI"),
        detailName: m ? `OpenAI speech-to-text — ${m}` : "OpenAI speech-to-text",
        quality: mini ? 5 : 6,
        tier: mini ? "High performance" : "Very high performance",
        summary: "High-quality hosted transcription using your OpenAI API key.",
        why: "Uses OpenAI speech-to-text models for cloud transcription. It is a strong hosted option for dictation and meeting transcripts, with better accuracy than local Whisper on many hard clips and no model download required.",
        caveats: "Audio leaves your device and uses your OpenAI quota. Speaker labels are not available in the live chunked path.",
        warn: false,
      };
    }
    case "parakeet": {
      const variant = parakeetVariant(m);
      const summary =
        variant === "multilingual"
          ? "Best local Parakeet option for non-English European languages."
          : variant === "unified"
            ? "Best local option for English audio."
            : "Strong local option for English audio.";
      const why =
        variant === "multilingual"
          ? "Parakeet v3 brings the same local Parakeet family to multilingual transcription. Use it when the language is not English and you still want local transcription. " + HOSTED_SHARPER
          : (variant === "unified" ? "Parakeet Unified EN" : "This English-only Parakeet model") +
            " is a strong on-device transcriber for English recordings — beats Whisper on jargon, names, and accented speech, and runs nearly as fast on modern Windows PCs. " +
            HOSTED_SHARPER;
      const caveats =
        variant === "multilingual"
          ? "Best for supported European languages. For English-only recordings, Parakeet Unified EN is the preferred local model."
          : "English-only. For other languages, switch to Parakeet v3, Whisper (local), or a hosted provider. On overlapping or noisy audio, a hosted provider will give materially better results.";
      return { id, name: named("Parakeet"), detailName: m ? `NVIDIA Parakeet — ${m}` : "NVIDIA Parakeet (local)", quality: 5, tier: "High performance", summary, why, caveats, warn: false };
    }
    case "deepgram":
      return {
        id,
        name: "Deepgram",
        detailName: m ? `Deepgram — ${m}` : "Deepgram (cloud)",
        quality: 6,
        tier: "Very high performance",
        summary: "Hyper-accurate cloud transcription with speaker labels.",
        why: "Cloud transcription via Deepgram. One of the most accurate options available here, with built-in speaker diarization that is materially better than the local models. Requires a Deepgram API key; audio is sent to Deepgram.",
        caveats: "Audio leaves your device. Uses your Deepgram quota.",
        warn: false,
      };
    case "ql_transcription":
      return {
        id,
        name: "Quillory",
        detailName: "Quillory hosted transcription",
        quality: 7,
        tier: "Highest performance",
        summary: "Meeting-tuned hosted transcription, bundled with your plan.",
        why: "Quillory-hosted transcription is the top option here — meeting-tuned, accurate speaker diarization, and runs against the plan you signed in with (no separate API key). Outperforms generic cloud providers on meeting audio because the models are tuned for conversational speech with multiple speakers.",
        caveats: "Audio leaves your device and is processed on Quillory infrastructure.",
        warn: false,
      };
    default:
      return {
        id: "unknown",
        name: "Unknown transcriber",
        detailName: null,
        quality: 3,
        tier: "Balanced",
        summary: "We don't have a record of which transcriber produced this transcript.",
        why: "Older recordings made before we started tracking provider metadata show as Unknown. Future recordings will show the exact transcriber here.",
        warn: false,
      };
  }
}

/** The settings section that changes a transcriber. */
export function transcriberSettingsSection(id: string): string {
  if (id === "whisper") return "whisper-models";
  if (id === "parakeet") return "parakeet-models";
  if (id === "groq" || id === "openai" || id === "deepgram") return "cloud-api-keys";
  return "transcription-backend";
}

export interface UpgradeEntry {
  key: string;
  name: string;
  description: ProviderDescription;
}

/** Better transcribers than `minQuality`, best first. `openaiModels` is the OpenAI transcription model list. */
export function transcriberUpgrades(minQuality: number, openaiModels: readonly { id: string; name: string }[] = []): UpgradeEntry[] {
  const entries: { key: string; name: string }[] = [
    { key: "whisper", name: "Whisper" },
    { key: "parakeet", name: "Parakeet" },
    { key: "groq:whisper-large-v3", name: "Whisper Large v3" },
    { key: "groq:whisper-large-v3-turbo", name: "Whisper Large v3 Turbo" },
    ...openaiModels.map((m) => ({ key: `openai:${m.id}`, name: m.name })),
    { key: "deepgram", name: "Deepgram" },
    { key: "ql_transcription", name: "Quillory" },
  ];
  return entries
    .map((e) => ({ ...e, description: describeTranscriber(e.key) }))
    .filter((e) => e.description.quality > minQuality)
    .sort((a, b) => b.description.quality - a.description.quality);
}

// ---- AI backends ----

const AI_IDS = new Set(["apple_foundation", "llama_run", "ollama", "groq", "openai", "anthropic", "ql_agent"]);

export function parseAiKey(key: string | null | undefined, explicitModel?: string | null): TranscriberKey {
  const raw = (key ?? "").trim();
  let id = "unknown";
  let model: string | null = null;
  const prefixed = /^(groq|ollama):(.*)$/s.exec(raw);
  if (prefixed) {
    id = prefixed[1];
    model = prefixed[2].trim() || null;
  } else if (AI_IDS.has(raw)) {
    id = raw;
  }
  const explicit = explicitModel?.trim();
  if (explicit) model = explicit;
  return { id, model };
}

export const LOWEST_AI_NOTICE =
  "You're using the lowest-quality AI backend. Summaries and chat answers will be short and often shallow — fine for one-line questions, not great for multi-step reasoning or deep recaps. If you want noticeably better output, switch to OpenAI, Anthropic, or Quillory.";

export function describeAi(key: string | null | undefined, explicitModel?: string | null): ProviderDescription {
  const { id, model } = parseAiKey(key, explicitModel);
  const l = model ? modelLabel(model) : null;
  switch (id) {
    case "apple_foundation":
      return {
        id,
        name: "Apple Intelligence",
        detailName: "Apple Intelligence (on-device)",
        quality: 1,
        tier: "Lowest performance",
        summary: "Fast, runs on-device, but the weakest AI answers.",
        why: "Apple's on-device foundation model runs fastest and needs no network, but produces short, often shallow answers — especially on multi-step reasoning, long transcript summarization, and nuanced follow-up questions.",
        caveats: "Worst tier for deep summaries, action items, or anything requiring reasoning across a long transcript. Best only for quick one-line questions.",
        warn: true,
      };
    case "llama_run":
      return {
        id,
        name: l ? `Local Llama (${l})` : "Local Llama",
        detailName: l ? `Meta Llama — ${l}` : "Meta Llama (local)",
        quality: 3,
        tier: "Balanced",
        summary: "Runs locally with reasonable summary quality.",
        why: "Llama 3.x running on-device gives solid summaries and chat answers without sending audio or transcripts to a cloud. Quality depends on the local model size, while hosted frontier models (OpenAI, Anthropic) still produce sharper output on tough prompts.",
        caveats: "Smaller local variants (3B) trade quality for speed. For deep multi-step recaps or large transcripts, a hosted provider will give cleaner results.",
        warn: false,
      };
    case "ollama":
      return {
        id,
        name: l ? `Ollama (${l})` : "Ollama",
        detailName: l ? `Ollama — ${l}` : "Ollama (local)",
        quality: 3,
        tier: "Balanced",
        summary: "Uses a model served locally by Ollama.",
        why: "Ollama keeps transcript questions on your PC and lets you use any installed compatible model. Answer quality and speed depend on the model you selected.",
        caveats: "Smaller local models are faster but less capable on long transcripts and multi-step questions than hosted frontier models.",
        warn: false,
      };
    case "groq":
      return {
        id,
        name: l ? `Groq (${l})` : "Groq",
        detailName: l ? `Groq — ${l}` : "Groq (cloud)",
        quality: 4,
        tier: "Good performance",
        summary: "Very fast hosted Llama-class models.",
        why: "Runs Llama-class models on Groq infrastructure — typically the fastest hosted option here, with quality comparable to local Llama Large. A good middle ground when you want speed without sacrificing too much quality.",
        caveats: "Audio/transcript leaves your device. Uses your Groq quota. Not as sharp as GPT-5.4 / Claude Sonnet 4.6 on hard reasoning or long-context recap.",
        warn: false,
      };
    case "openai": {
      const name = l ?? "GPT-5.4";
      return {
        id,
        name,
        detailName: `OpenAI ${name}`,
        quality: 6,
        tier: "Very high performance",
        summary: "Frontier-tier reasoning and summarization.",
        why: `${name} is one of the strongest general-purpose models available. Excellent at multi-step reasoning, long-context recap, and structured output. Requires an OpenAI API key.`,
        caveats: "Transcript leaves your device. Uses your OpenAI quota. Quillory adds meeting-specific context management on top of frontier models if you want the absolute best output for meeting recaps.",
        warn: false,
      };
    }
    case "anthropic": {
      const name = l ?? "Claude Sonnet 4.6";
      return {
        id,
        name,
        detailName: `Anthropic ${name}`,
        quality: 6,
        tier: "Very high performance",
        summary: "Frontier-tier reasoning with strong long-context fidelity.",
        why: `${name} is a frontier-tier model with particularly strong performance on long-context tasks like full-meeting recaps. Requires an Anthropic API key.`,
        caveats: "Transcript leaves your device. Uses your Anthropic quota. Quillory wraps frontier models with meeting-specific context if you want the best output without managing prompts yourself.",
        warn: false,
      };
    }
    case "ql_agent":
      return {
        id,
        name: "Quillory",
        detailName: "Quillory agent (meeting-tuned)",
        quality: 7,
        tier: "Highest performance",
        summary: "Frontier models wrapped with meeting-specific context.",
        why: "Quillory routes queries through frontier models (GPT-5.4 / Claude Sonnet 4.6 / Opus 4.7) with a meeting-tuned system prompt and context management. The top option here — outperforms the raw frontier models used directly on meeting recap quality because the agent knows how to surface decisions, action items, and speaker attribution.",
        caveats: "Transcript leaves your device and is processed on Quillory infrastructure.",
        warn: false,
      };
    default:
      return {
        id: "unknown",
        name: "Unknown AI",
        detailName: null,
        quality: 3,
        tier: "Balanced",
        summary: "We don't have a record of which AI produced this.",
        why: "Older recordings made before we started tracking AI provider metadata show as Unknown. Future recordings will show the exact model here.",
        warn: false,
      };
  }
}

// ---- where the live transcript comes from ----

export type LiveSource = "local" | "quillory_bot" | "quillory_team" | "dazize_realtime";
export type DeviceStage = "configured" | "on-device-fallback" | "audio-only";

export interface SourceState {
  source: LiveSource;
  stopped: boolean;
}

export const INITIAL_SOURCE_STATE: SourceState = { source: "local", stopped: false };

export function isHosted(source: string): source is Exclude<LiveSource, "local"> {
  return source === "quillory_bot" || source === "quillory_team" || source === "dazize_realtime";
}

/** The next source state; the same object when nothing changed. */
export function nextSourceState(prev: SourceState, source: LiveSource, switched: boolean): SourceState {
  const stopped = source === "local" ? prev.stopped || switched : false;
  if (prev.source === source && prev.stopped === stopped) return prev;
  return { source, stopped };
}

/** The online transcript stopped: a hosted state becomes stopped. */
export function hostedStopped(prev: SourceState): SourceState {
  if (!isHosted(prev.source) || prev.stopped) return prev;
  return { source: prev.source, stopped: true };
}

const HOSTED_NAMES: Record<Exclude<LiveSource, "local">, string> = {
  quillory_bot: "meeting bot",
  quillory_team: "teammate's recorder",
  dazize_realtime: "live meeting stream",
};

export interface SourceLabel {
  label: string;
  detail: string;
  hosted: boolean;
}

export function sourceLabel(state: SourceState, options: { engine?: string | null; sharedCapture?: "bot" | "desktop" | null; deviceStage?: DeviceStage | null } = {}): SourceLabel {
  const byEngine = options.engine ? ` by ${options.engine}` : "";
  if (isHosted(state.source)) {
    const name = HOSTED_NAMES[state.source];
    if (state.stopped) {
      return {
        hosted: true,
        label: `Transcript source: Quillory online (${name}, stopped)`,
        detail: `The online transcript from the ${name} stopped. These are the last words it sent — new speech is transcribed on this device from here on, and this online text is not kept in the local transcript.`,
      };
    }
    let detail = `This transcript is streaming from Quillory online — produced by the ${name === "meeting bot" ? "meeting bot" : name === "teammate's recorder" ? "teammate's recorder that owns this meeting" : "live meeting stream"}, not by this device.`;
    if (options.deviceStage === "on-device-fallback") detail += " This device stopped its own cloud transcription of the same meeting rather than pay to transcribe it twice; it is transcribing on-device as a local backup.";
    if (options.deviceStage === "audio-only")
      detail += " This device stopped its own cloud transcription of the same meeting rather than pay to transcribe it twice, and has no on-device engine available, so it is recording audio only — the audio is still saved and can be transcribed later.";
    return { hosted: true, label: `Transcript source: Quillory online (${name})`, detail };
  }
  if (state.stopped) {
    return {
      hosted: false,
      label: "Transcript source: this device (online transcript stopped)",
      detail: `The Quillory online transcript stopped, so this device took over. Everything from here on is transcribed on this device${byEngine}, and the earlier online text is not kept in this local transcript.`,
    };
  }
  if (options.sharedCapture === "bot") {
    return {
      hosted: false,
      label: "Transcript source: this device (not the bot)",
      detail: `The Quillory bot is recording this meeting, but its transcript is not being used here. Every word on screen was transcribed on this device${byEngine}.`,
    };
  }
  if (options.sharedCapture === "desktop") {
    return {
      hosted: false,
      label: "Transcript source: this device (not the team recording)",
      detail: `A teammate's recorder owns the cloud recording for this meeting, but its transcript is not being used here. Every word on screen was transcribed on this device${byEngine}.`,
    };
  }
  return { hosted: false, label: "Transcript source: this device", detail: `This transcript is being produced on this device${byEngine}. Nothing is coming from Quillory online.` };
}
