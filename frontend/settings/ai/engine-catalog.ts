// What the AI & Models tab knows of the engines without asking the core:
// the cloud transcription models it offers, the Whisper catalogue it lists,
// the names people read for every stored engine value, which models are
// English-only, and how sizes and transcript lengths are written.

export interface CloudTranscriptionModel {
  id: string;
  name: string;
  description: string;
  /** Usable for whole files (recordings), not only live. */
  files: boolean;
  live: boolean;
}

export const OPENAI_TRANSCRIPTION_MODELS: readonly CloudTranscriptionModel[] = [
  { id: "gpt-transcribe", name: "GPT Transcribe", description: "Highest-accuracy OpenAI transcription for files and committed realtime turns", files: true, live: true },
  { id: "gpt-live-transcribe", name: "GPT Live Transcribe", description: "Recommended low-latency model for live transcription and dictation", files: false, live: true },
  { id: "gpt-realtime-whisper", name: "GPT-Realtime-Whisper", description: "Streaming speech-to-text with tunable realtime latency and accuracy", files: false, live: true },
  { id: "gpt-4o-transcribe", name: "GPT-4o Transcribe", description: "High-quality speech-to-text powered by GPT-4o", files: true, live: true },
  { id: "gpt-4o-mini-transcribe", name: "GPT-4o mini Transcribe", description: "Faster, lower-cost speech-to-text powered by GPT-4o mini", files: true, live: true },
];

export const GROQ_TRANSCRIPTION_MODELS: readonly CloudTranscriptionModel[] = [
  { id: "whisper-large-v3-turbo", name: "Whisper Large v3 Turbo", description: "Fastest Groq multilingual Whisper model", files: true, live: false },
  { id: "whisper-large-v3", name: "Whisper Large v3", description: "Highest-accuracy Groq multilingual Whisper model", files: true, live: false },
];

export type WhisperQuality = "basic" | "good" | "great" | "best";

export const QUALITY_LABELS: Readonly<Record<WhisperQuality, string>> = { basic: "Basic", good: "Good", great: "Great", best: "Best" };

export interface WhisperCatalogueEntry {
  id: string;
  title: string;
  file: string;
  memoryMb: number;
  diskMb: number;
  /** Time per audio chunk. */
  speed: string;
  quality: WhisperQuality;
}

/** The Whisper models the tab offers, in the order it lists them; all run on whisper.cpp. */
export const WHISPER_CATALOGUE: readonly WhisperCatalogueEntry[] = [
  { id: "distil-small-en", title: "Distil Small (English)", file: "ggml-distil-small.en.bin", memoryMb: 400, diskMb: 336, speed: "~200ms", quality: "great" },
  { id: "distil-medium-en", title: "Distil Medium (English)", file: "ggml-medium-32-2.en.bin", memoryMb: 900, diskMb: 794, speed: "~500ms", quality: "best" },
  { id: "distil-large-v3", title: "Distil Large V3 (Multilingual)", file: "ggml-distil-large-v3.bin", memoryMb: 1600, diskMb: 1500, speed: "~800ms", quality: "best" },
  { id: "whisper-tiny-multi", title: "Whisper Tiny (Multilingual)", file: "ggml-tiny.bin", memoryMb: 120, diskMb: 78, speed: "~100ms", quality: "basic" },
  { id: "whisper-base-multi", title: "Whisper Base (Multilingual)", file: "ggml-base.bin", memoryMb: 250, diskMb: 148, speed: "~220ms", quality: "good" },
  { id: "whisper-small-multi", title: "Whisper Small (Multilingual)", file: "ggml-small.bin", memoryMb: 700, diskMb: 488, speed: "~700ms", quality: "great" },
  { id: "whisper-medium-multi", title: "Whisper Medium (Multilingual)", file: "ggml-medium.bin", memoryMb: 2000, diskMb: 1534, speed: "~2s", quality: "best" },
];

const WHISPER_FILE_NAMES: Readonly<Record<string, string>> = {
  "ggml-distil-small.en.bin": "Distil Small (English)",
  "ggml-medium-32-2.en.bin": "Distil Medium (English)",
  "ggml-distil-large-v3.bin": "Distil Large V3 (Multilingual)",
  "ggml-tiny.bin": "Whisper Tiny (Multilingual)",
  "ggml-base.bin": "Whisper Base (Multilingual)",
  "ggml-small.bin": "Whisper Small (Multilingual)",
  "ggml-medium.bin": "Whisper Medium (Multilingual)",
  "ggml-tiny.en.bin": "Whisper Tiny (English)",
  "ggml-base.en.bin": "Whisper Base (English)",
  "ggml-small.en.bin": "Whisper Small (English)",
  "ggml-medium.en.bin": "Whisper Medium (English)",
};

const LOCAL_MODEL_NAMES: Readonly<Record<string, string>> = {
  "Llama-3.2-3B-Instruct-Q4_K_M.gguf": "Llama 3.2 3B",
  "Llama-3.2-1B-Instruct-Q8_0.gguf": "Llama 3.2 1B",
  "Llama-3.2-3B-Instruct-Q8_0.gguf": "Llama 3.2 3B (HQ)",
  "Mistral-7B-Instruct-v0.3-Q4_K_M.gguf": "Mistral 7B",
  "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf": "TinyLlama 1.1B",
};

/** The Whisper file's name as people read it; an unknown file as it is. */
export function whisperFileName(file: string): string {
  return WHISPER_FILE_NAMES[file] ?? file;
}

/** A local language-model file as people read it: a known model's name, else the file without ".gguf". */
export function localModelName(file: string): string {
  return LOCAL_MODEL_NAMES[file] ?? file.replace(/\.gguf$/i, "");
}

// ---- languages and English-only models ----

/** A Whisper file whose name holds ".en." transcribes English only. */
export function isEnglishOnlyWhisper(file: string): boolean {
  return file.includes(".en.");
}

export const MULTILINGUAL_PARAKEET = "parakeet-tdt-0.6b-v3-int8";
export const PREFERRED_ENGLISH_PARAKEET = "parakeet-unified-en-0.6b-int8-non-streaming";

export function isMultilingualParakeet(id: string): boolean {
  return id === MULTILINGUAL_PARAKEET || id.includes("v3");
}

/** Any language but automatic detection and English. */
export function isNonEnglish(language: string): boolean {
  return language !== "auto" && language !== "en";
}

const MULTILINGUAL_WHISPER_ORDER = ["ggml-base.bin", "ggml-distil-large-v3.bin", "ggml-small.bin", "ggml-medium.bin", "ggml-tiny.bin"];

/** The installed Whisper file to switch to for a non-English language, or null when none is multilingual. */
export function multilingualWhisperChoice(installed: readonly string[]): string | null {
  for (const file of MULTILINGUAL_WHISPER_ORDER) if (installed.includes(file)) return file;
  return installed.find((file) => !isEnglishOnlyWhisper(file)) ?? null;
}

/** The installed English Parakeet model to switch to for English: the preferred one, else any that is not multilingual. */
export function englishParakeetChoice(installed: readonly string[]): string | null {
  if (installed.includes(PREFERRED_ENGLISH_PARAKEET)) return PREFERRED_ENGLISH_PARAKEET;
  return installed.find((id) => !isMultilingualParakeet(id)) ?? null;
}

// ---- sizes and lengths ----

/** "<n> MB" below 1000 MB, else gigabytes with one decimal. */
export function formatSizeMb(mb: number): string {
  if (mb < 1000) return `${mb} MB`;
  return `${(mb / 1000).toFixed(1)} GB`;
}

/** How much transcript fits a context of `tokens` (750 tokens a minute): "~11 min", "1+ hour", "3+ hours". */
export function contextLengthText(tokens: number): string {
  const minutes = Math.round(tokens / 750);
  if (minutes >= 120) return `${Math.round(minutes / 60)}+ hours`;
  if (minutes >= 60) return `${Math.round(minutes / 60)}+ hour`;
  return `~${minutes} min`;
}

// ---- display names of stored engine values ----

export interface NamedModel {
  id: string;
  name: string;
}

function nameIn(models: readonly NamedModel[], id: string): string | undefined {
  return models.find((m) => m.id === id)?.name;
}

/** The name of a transcription value as the picker and the readiness card show it. */
export function transcriptionValueName(value: string, known: { parakeet: readonly NamedModel[]; imported: readonly NamedModel[] }): string {
  const fixed: Record<string, string> = {
    apple_speech: "macOS Speech Recognition",
    ql_transcription: "QL Transcription",
    deepgram: "Deepgram Nova-3",
    openai: "OpenAI Transcribe",
    groq: "Groq Whisper",
    none: "No models installed",
  };
  if (fixed[value]) return fixed[value];
  if (value.startsWith("openai:")) {
    const id = value.slice("openai:".length);
    return `OpenAI: ${nameIn(OPENAI_TRANSCRIPTION_MODELS, id) ?? id}`;
  }
  if (value.startsWith("groq:")) {
    const id = value.slice("groq:".length);
    return `Groq: ${nameIn(GROQ_TRANSCRIPTION_MODELS, id) ?? id}`;
  }
  if (value.startsWith("parakeet:")) return nameIn(known.parakeet, value.slice("parakeet:".length)) ?? "Parakeet (Sherpa)";
  if (value.startsWith("imported:")) {
    const name = nameIn(known.imported, value.slice("imported:".length));
    return name ? `${name} (Custom)` : value;
  }
  return whisperFileName(value);
}

export interface ChosenCloudModels {
  /** The chosen model's name for each provider, when a key is stored. */
  openai: string | null;
  anthropic: string | null;
  groq: readonly NamedModel[];
}

/** The name of an assistant or summarization value. */
export function assistantValueName(value: string, chosen: ChosenCloudModels): string {
  if (value === "apple_foundation") return "Apple Intelligence";
  if (value === "ql_agent") return "QL Agent";
  if (value === "openai") return chosen.openai ?? "OpenAI model";
  if (value === "anthropic") return chosen.anthropic ?? "Anthropic model";
  if (value === "groq") return "Groq models";
  if (value.startsWith("groq:")) {
    const id = value.slice("groq:".length);
    return `Groq: ${nameIn(chosen.groq, id) ?? id}`;
  }
  if (value.startsWith("ollama:")) return `Ollama: ${value.slice("ollama:".length).split(":")[0]}`;
  if (value === "ollama") return "Ollama";
  if (value === "none") return "No models installed";
  return localModelName(value);
}
