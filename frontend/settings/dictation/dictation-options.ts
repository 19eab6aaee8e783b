// What the Dictation & Snippets tab offers: the push-to-talk keys, the
// dictation speech engines and when each can be chosen, the finalize modes
// and the default one for an engine, and the platforms of the snippet
// cleaner with what each needs before it can be chosen.

import type { PlatformName } from "../../shell/platform";
import { OPENAI_TRANSCRIPTION_MODELS } from "../ai/engine-catalog";

export type Hotkey = "fn" | "option" | "left_option" | "right_option" | "control" | "left_control" | "shift" | "command";

export interface HotkeyChoice {
  value: Hotkey;
  label: string;
  glyph: string;
}

/** The keys in the picker's order, named and drawn as the platform's keyboard has them. */
export function hotkeyChoices(platform: PlatformName): HotkeyChoice[] {
  const mac = platform === "macos";
  const alt = mac ? "Option" : "Alt";
  const command = platform === "windows" ? "Windows" : mac ? "Command" : "Meta";
  return [
    { value: "fn", label: "Fn", glyph: mac ? "fn" : "Fn" },
    { value: "option", label: alt, glyph: mac ? "⌥" : "Alt" },
    { value: "left_option", label: `Left ${alt}`, glyph: mac ? "⌥" : "Alt" },
    { value: "right_option", label: `Right ${alt}`, glyph: mac ? "⌥" : "Alt" },
    { value: "control", label: "Control", glyph: mac ? "⌃" : "Ctrl" },
    { value: "left_control", label: "Left Control", glyph: mac ? "⌃" : "Ctrl" },
    { value: "shift", label: "Shift", glyph: mac ? "⇧" : "Shift" },
    { value: "command", label: command, glyph: mac ? "⌘" : "Win" },
  ];
}

export function pasteKeys(platform: PlatformName): string {
  return platform === "macos" ? "Cmd+V" : "Ctrl+V";
}

/** Engines that stream text while the user speaks (and so can paste early). */
export function isStreamingEngine(engine: string | null): boolean {
  return engine !== null && (engine.startsWith("ql_transcription") || engine === "apple_speech" || engine === "deepgram");
}

export type FinalizeMode = "fast" | "blocking" | "raw";

/** The stored mode, else the one that suits the effective engine. */
export function shownFinalizeMode(stored: string | null, effectiveEngine: string | null): FinalizeMode {
  if (stored === "fast" || stored === "blocking" || stored === "raw") return stored;
  return isStreamingEngine(effectiveEngine) ? "fast" : "blocking";
}

export interface EngineAvailability {
  platform: PlatformName;
  signedIn: boolean;
  notch: boolean;
  keys: { openai: boolean; groq: boolean; deepgram: boolean };
}

export interface DictationEngineChoice {
  value: string;
  label: string;
  second: string;
  enabled: boolean;
}

export function dictationEngineChoices(a: EngineAvailability): DictationEngineChoice[] {
  const choices: DictationEngineChoice[] = [
    { value: "auto", label: "Auto", second: "Recommended · uses your selected transcription engine, then a lightweight local fallback", enabled: true },
    { value: "parakeet", label: "Parakeet", second: "Most accurate on-device · slight delay on long clips", enabled: true },
    { value: "whisper", label: "Whisper", second: "On-device · slower & less accurate than Parakeet", enabled: true },
  ];
  // Apple's speech engine exists on macOS only.
  if (a.platform === "macos") choices.push({ value: "apple_speech", label: "Apple Speech", second: "⚡ Streamed · on-device · private · free", enabled: true });
  choices.push({ value: "ql_transcription", label: "Quillory", second: "Recommended when signed in · streams automatically · retries from saved audio", enabled: a.signedIn });
  for (const m of OPENAI_TRANSCRIPTION_MODELS.filter((m) => m.live)) {
    choices.push({ value: `ql_transcription:${m.id}`, label: `Quillory · ${m.name}`, second: m.description, enabled: a.notch && a.signedIn });
  }
  choices.push({ value: "deepgram", label: "Deepgram", second: "⚡ Streamed · cloud · fast & accurate · needs API key", enabled: a.notch && a.keys.deepgram });
  choices.push({ value: "openai", label: "OpenAI (default)", second: "Cloud · accurate · upload time grows with length", enabled: a.keys.openai });
  for (const m of OPENAI_TRANSCRIPTION_MODELS.filter((m) => m.files)) {
    choices.push({ value: `openai:${m.id}`, label: `OpenAI · ${m.name}`, second: m.description, enabled: a.keys.openai });
  }
  choices.push({ value: "groq", label: "Groq", second: "Cloud · fast · upload time grows with length", enabled: a.keys.groq });
  return choices;
}

export function engineCaption(platform: PlatformName): string {
  return platform === "macos"
    ? "Streamed engines (Apple, Quillory, Deepgram) transcribe while you speak and paste almost instantly. On-device engines (Apple, Parakeet, Whisper) keep audio private and need no network — Parakeet is the most accurate. Batch cloud engines (OpenAI, Groq) add upload time that grows with how long you speak."
    : "Streamed engines (Quillory, Deepgram) transcribe while you speak and paste almost instantly. On-device engines (Parakeet, Whisper) keep audio private and need no network — Parakeet is the most accurate. Batch cloud engines (OpenAI, Groq) add upload time that grows with how long you speak.";
}

export type CleanerPlatform = "ql_agent" | "llama_run" | "ollama" | "apple_foundation" | "openai" | "anthropic" | "groq";

export interface CleanerInputs {
  platform: PlatformName;
  signedIn: boolean;
  localModels: readonly string[];
  /** The models a running Ollama server lists; none when it does not answer. */
  ollamaModels?: readonly string[];
  appleLanguageModels: boolean;
  keys: { openai: boolean; anthropic: boolean; groq: boolean };
}

export interface CleanerChoice {
  value: CleanerPlatform;
  label: string;
  second: string;
  available: boolean;
  /** Why it cannot be chosen yet. */
  note: string;
}

export function cleanerChoices(i: CleanerInputs): CleanerChoice[] {
  const choices: CleanerChoice[] = [
    { value: "ql_agent", label: "Quillory", second: "", available: i.signedIn, note: "Sign in" },
    { value: "llama_run", label: "Local (llama-run)", second: "Runs on-device", available: i.localModels.length > 0, note: "Download a model" },
  ];
  // Offered as the summary engines offer it: only while the server answers.
  if ((i.ollamaModels ?? []).length > 0) choices.push({ value: "ollama", label: "Ollama", second: "Runs on this computer", available: true, note: "" });
  if (i.platform === "macos") choices.push({ value: "apple_foundation", label: "Apple Foundation", second: "On-device · Private", available: i.appleLanguageModels, note: "Set up in System Settings" });
  choices.push(
    { value: "openai", label: "OpenAI", second: "", available: i.keys.openai, note: "API key needed" },
    { value: "anthropic", label: "Anthropic", second: "", available: i.keys.anthropic, note: "API key needed" },
    { value: "groq", label: "Groq", second: "", available: i.keys.groq, note: "API key needed" },
  );
  return choices;
}

export const INSTRUCTIONS_LIMIT = 1200;
export const INSTRUCTIONS_SAVE_DELAY_MS = 700;
