// The choices the AI & Models tab sends to the core: the transcription
// engine and its model, the transcription language (which may move the
// active model to one that speaks it), and the assistant and summarization
// backends, which count only once the core says their model is ready.

import { toast } from "sonner";
import { language_label } from "../../library/languages";
import { emit, errorText, invoke, type PartialReply } from "../../shell/bridge";
import type { LlmStatus } from "../../shell/hand-built-replies";
import {
  englishParakeetChoice,
  isEnglishOnlyWhisper,
  isMultilingualParakeet,
  isNonEnglish,
  multilingualWhisperChoice,
  transcriptionValueName,
  whisperFileName,
  type NamedModel,
} from "./engine-catalog";

/** What the transcription choices need to know of the tab's state. */
export interface TranscriptionContext {
  transcriptionBackend: string | null;
  activeWhisper: string | null;
  installedWhisper: readonly string[];
  parakeet: { installed: readonly string[]; active: string | null; models: readonly NamedModel[] };
}

/** Parakeet models that are not multilingual speak English only. */
export function isEnglishOnlyParakeet(id: string): boolean {
  return !isMultilingualParakeet(id);
}

export function whisperInUse(backend: string | null): boolean {
  return backend !== null && backend.startsWith("whisper");
}

export function parakeetInUse(backend: string | null): boolean {
  return backend !== null && backend.startsWith("parakeet");
}

/** The transcription engine cannot transcribe `language` with its current model. */
export function languageMismatch(context: TranscriptionContext, language: string): "whisper" | "parakeet" | null {
  if (!isNonEnglish(language)) return null;
  if (whisperInUse(context.transcriptionBackend) && context.activeWhisper && isEnglishOnlyWhisper(context.activeWhisper)) return "whisper";
  if (parakeetInUse(context.transcriptionBackend) && (!context.parakeet.active || isEnglishOnlyParakeet(context.parakeet.active))) return "parakeet";
  return null;
}

const DIRECT_TRANSCRIPTION = new Set(["apple_speech", "ql_transcription", "deepgram"]);

/**
 * Sends a picker value as the transcription engine (and its model), then
 * announces it. Rejects nothing: a failure is the toast.
 */
export async function chooseTranscription(value: string, language: string): Promise<boolean> {
  try {
    let backend: string;
    let modelId: string | undefined;
    if (DIRECT_TRANSCRIPTION.has(value) || value.startsWith("openai") || value.startsWith("groq")) {
      backend = value;
      await invoke("set_transcription_backend", { backend });
    } else if (value.startsWith("parakeet:")) {
      backend = "parakeet";
      modelId = value.slice("parakeet:".length);
      await invoke("set_transcription_backend", { backend });
      await invoke("set_active_parakeet_model", { modelId });
    } else {
      backend = "whisper";
      modelId = value;
      await invoke("set_transcription_backend", { backend });
      await invoke("set_active_whisper_model", { fileName: value });
      if (isNonEnglish(language) && isEnglishOnlyWhisper(value)) {
        toast.warning("Selected model is English-only", { description: `Switch language to Auto/English, or choose a multilingual model for ${language_label(language)}.` });
      }
    }
    await emit("transcription-backend-changed", modelId === undefined ? { backend } : { backend, modelId });
    return true;
  } catch (error) {
    toast.error("Failed to set transcription backend", { description: errorText(error) });
    return false;
  }
}

/** Makes an installed multilingual Whisper model active, or says there is none. */
export async function switchToMultilingualWhisper(installed: readonly string[]): Promise<void> {
  const file = multilingualWhisperChoice(installed);
  if (!file) {
    toast.error("No multilingual Whisper model installed", { description: "Install a multilingual model below, then try again." });
    return;
  }
  try {
    await invoke("set_transcription_backend", { backend: "whisper" });
    await invoke("set_active_whisper_model", { fileName: file });
    await emit("transcription-backend-changed", { backend: "whisper", modelId: file });
    toast.success("Transcription model updated", { description: `${whisperFileName(file)} is now active.` });
  } catch (error) {
    toast.error("Failed to switch model", { description: errorText(error) });
  }
}

/** Makes an installed multilingual Parakeet model active, or says there is none. */
export async function switchToMultilingualParakeet(context: TranscriptionContext): Promise<void> {
  const id = context.parakeet.installed.find(isMultilingualParakeet);
  if (!id) {
    toast.error("No multilingual Parakeet model installed", { description: "Download Parakeet TDT 0.6B v3 below, then try again." });
    return;
  }
  try {
    await invoke("set_active_parakeet_model", { modelId: id });
    await emit("transcription-backend-changed", { backend: "parakeet", modelId: id });
    toast.success("Switched to multilingual Parakeet model", { description: `${transcriptionValueName(`parakeet:${id}`, { parakeet: context.parakeet.models, imported: [] })} is now active.` });
  } catch (error) {
    toast.error("Failed to switch model", { description: errorText(error) });
  }
}

/**
 * Stores the transcription language, then moves the engine in use to a
 * model that speaks it where one is installed, or says why it cannot.
 * Resolves false when the core refused the language.
 */
export async function changeTranscriptionLanguage(language: string, context: TranscriptionContext): Promise<boolean> {
  try {
    await invoke("set_transcription_language", { language: language === "auto" ? null : language });
    const label = language_label(language);
    if (isNonEnglish(language)) {
      if (whisperInUse(context.transcriptionBackend) && context.activeWhisper && isEnglishOnlyWhisper(context.activeWhisper)) {
        const file = multilingualWhisperChoice(context.installedWhisper);
        if (file) {
          await invoke("set_active_whisper_model", { fileName: file });
          toast.success("Switched to multilingual Whisper model", { description: `${whisperFileName(file)} is now active.` });
        } else {
          toast.error("Language/model mismatch", { description: `Current Whisper model is English-only. Install a multilingual model for ${label}.` });
        }
      } else if (parakeetInUse(context.transcriptionBackend) && (!context.parakeet.active || isEnglishOnlyParakeet(context.parakeet.active))) {
        const id = context.parakeet.installed.find(isMultilingualParakeet);
        if (id) {
          await invoke("set_active_parakeet_model", { modelId: id });
          await emit("transcription-backend-changed", { backend: "parakeet", modelId: id });
          toast.success("Switched to multilingual Parakeet model");
        } else {
          toast.error("Language/model mismatch", { description: `Current Parakeet model is English-only. Install Parakeet TDT 0.6B v3 for ${label}.` });
        }
      }
    } else if (parakeetInUse(context.transcriptionBackend) && context.parakeet.active && isMultilingualParakeet(context.parakeet.active)) {
      const id = englishParakeetChoice(context.parakeet.installed);
      if (id) {
        await invoke("set_active_parakeet_model", { modelId: id });
        await emit("transcription-backend-changed", { backend: "parakeet", modelId: id });
        toast.success("Switched to English Parakeet model");
      }
    }
    return true;
  } catch (error) {
    toast.error("Failed to update language", { description: errorText(error) });
    return false;
  }
}

// ---- assistant and summarization ----

export type AssistantFeature = "assistant" | "summarization";

const FEATURES = {
  assistant: {
    setter: "set_llm_backend",
    ready: "assistant_ready",
    reason: "assistant_reason",
    notReady: "The selected AI Assistant model is not ready yet.",
    event: "assistant-backend-changed",
    failure: "Failed to update AI Assistant",
  },
  summarization: {
    setter: "set_summarization_backend",
    ready: "summarization_ready",
    reason: "summarization_reason",
    notReady: "The selected Summarization model is not ready yet.",
    event: "summarization-backend-changed",
    failure: "Failed to update Summarization",
  },
} as const satisfies Record<AssistantFeature, { ready: keyof LlmStatus; reason: keyof LlmStatus } & Record<string, string>>;

const DIRECT_ASSISTANT = new Set(["apple_foundation", "ql_agent", "openai", "anthropic", "groq"]);

/** A menu value that names a backend (not a local model file). */
export function isBackendValue(value: string): boolean {
  return DIRECT_ASSISTANT.has(value) || value.startsWith("groq:") || value.startsWith("ollama:");
}

/** The core's reason a backend is not ready (else `fallback`), from its status; null when it is ready. */
export function notReadyReason(status: PartialReply<LlmStatus> | null, feature: AssistantFeature, fallback: string = FEATURES[feature].notReady): string | null {
  const s = status && typeof status === "object" ? status : {};
  const spec = FEATURES[feature];
  if (s[spec.ready] === true) return null;
  const reason = s[spec.reason];
  return typeof reason === "string" && reason.trim().length > 0 ? reason : fallback;
}

/**
 * Sends a menu value as the assistant or summarization backend (a local
 * file as "llama_run" with that file active and local AI on), then asks the
 * core whether it is ready. Only a ready choice is announced.
 */
export async function chooseAssistantBackend(feature: AssistantFeature, value: string): Promise<boolean> {
  const spec = FEATURES[feature];
  try {
    if (isBackendValue(value)) {
      await invoke(spec.setter, { backend: value });
    } else {
      await invoke(spec.setter, { backend: "llama_run" });
      await invoke("set_active_llm_model", { fileName: value });
      await invoke("set_llm_enabled", { enabled: true });
    }
    const reason = notReadyReason(await invoke("get_llm_status"), feature);
    if (reason !== null) throw new Error(reason);
    await emit(spec.event);
    return true;
  } catch (error) {
    toast.error(spec.failure, { description: errorText(error) });
    return false;
  }
}
