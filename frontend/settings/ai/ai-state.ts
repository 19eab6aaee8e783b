// What the AI & Models tab reads from the core, as plain values: the
// readiness of transcription, what is signed in, which models and keys are
// there and which engines are chosen. Every reply is outside input and is
// read field by field; a read the core refuses leaves its default and its
// error text, which the tab shows as it is.

import { errorText, invoke, type CommandName, type CommandReplies, type PartialReply } from "../../shell/bridge";
import type { AppleIntelligenceStatus, EngineReadiness } from "../../shell/hand-built-replies";
import { normalize_language_code } from "../../library/languages";
import type { NamedModel } from "./engine-catalog";

export type KeyProvider = "deepgram" | "openai" | "anthropic" | "groq";
export const KEY_PROVIDERS: readonly KeyProvider[] = ["deepgram", "openai", "anthropic", "groq"];
export type ModelProvider = "openai" | "anthropic" | "groq";

export interface EngineStatus {
  ready: boolean;
  status: string;
  reason: string | null;
  details: string | null;
}

export type ReadinessEngine = "macosSpeech" | "whisper" | "parakeet" | "deepgram" | "openai" | "groq" | "diRirireduzorev";

export interface TranscriptionReadiness {
  isReady: boolean;
  selectedBackend: string;
  selectedReason: string;
  statusMessage: string;
  engines: Partial<Record<ReadinessEngine, EngineStatus>>;
}

export interface AppleStatus {
  available: boolean;
  status: string;
  reason: string;
}

export interface ImportedWhisperModel {
  id: string;
  name: string;
  fileName: string;
  path: string;
  isCopy: boolean;
  sizeMb: number;
  exists: boolean;
}

export interface KeyStatus {
  hasKey: boolean;
  model: string | null;
}

export interface CloudModel {
  id: string;
  name: string;
  description: string;
}

export interface ParakeetModel {
  id: string;
  name: string;
  description: string;
  sizeMb: number;
}

export interface DiarizationModel {
  id: string;
  name: string;
  description: string;
  sizeMb: number;
  fileName: string;
}

export interface AiState {
  appleLlm: AppleStatus | null;
  appleSpeech: AppleStatus | null;
  speechPermission: string;
  readiness: TranscriptionReadiness | null;
  signedInWithWorkspace: boolean;
  installedWhisper: string[];
  imported: ImportedWhisperModel[];
  installedLlm: string[];
  keys: Record<KeyProvider, KeyStatus>;
  cloudModels: Record<ModelProvider, CloudModel[]>;
  defaultModels: Record<ModelProvider, string>;
  ollamaRunning: boolean;
  ollamaModels: string[];
  diarization: { models: DiarizationModel[]; installed: string[]; available: boolean; enabled: boolean };
  parakeet: { available: boolean; models: ParakeetModel[]; installed: string[]; active: string | null };
  /** The stored engines; null where the core could not say. */
  transcriptionBackend: string | null;
  llmBackend: string | null;
  summarizationBackend: string | null;
  activeWhisper: string | null;
  activeLlm: string | null;
  language: string;
  /** The core's texts for what it could not answer, one per command. */
  problems: string[];
}

export const EMPTY_AI_STATE: AiState = {
  appleLlm: null,
  appleSpeech: null,
  speechPermission: "not_available",
  readiness: null,
  signedInWithWorkspace: false,
  installedWhisper: [],
  imported: [],
  installedLlm: [],
  keys: { deepgram: { hasKey: false, model: null }, openai: { hasKey: false, model: null }, anthropic: { hasKey: false, model: null }, groq: { hasKey: false, model: null } },
  cloudModels: { openai: [], anthropic: [], groq: [] },
  defaultModels: { openai: "", anthropic: "", groq: "" },
  ollamaRunning: false,
  ollamaModels: [],
  diarization: { models: [], installed: [], available: false, enabled: false },
  parakeet: { available: false, models: [], installed: [], active: null },
  transcriptionBackend: null,
  llmBackend: null,
  summarizationBackend: null,
  activeWhisper: null,
  activeLlm: null,
  language: "auto",
  problems: [],
};

// ---- readers of the core's replies ----

// Each reader takes its command's reply with any member possibly missing,
// so that one the core or a provider left out falls back to its default.
type Part<C extends CommandName> = PartialReply<CommandReplies[C]>;

function text(value: string | null | undefined, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}
function textOrNull(value: string | null | undefined): string | null {
  return typeof value === "string" && value.length > 0 ? value : null;
}
function num(value: number | null | undefined): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}
/** The strings of a list reply, none for a reply that is not a list. */
export function texts(value: readonly (string | undefined)[] | null | undefined): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function engineStatus(value: PartialReply<EngineReadiness> | null | undefined): EngineStatus | undefined {
  if (!value || typeof value !== "object") return undefined;
  return { ready: value.ready === true, status: text(value.status), reason: textOrNull(value.reason), details: textOrNull(value.details) };
}

const READINESS_ENGINES: readonly ReadinessEngine[] = ["macosSpeech", "whisper", "parakeet", "deepgram", "openai", "groq", "diRirireduzorev"];

export function readReadiness(r: Part<"get_transcription_readiness"> | null): TranscriptionReadiness | null {
  if (!r || typeof r.isReady !== "boolean") return null;
  const engines: TranscriptionReadiness["engines"] = {};
  for (const key of READINESS_ENGINES) {
    const status = engineStatus(r[key]);
    if (status) engines[key] = status;
  }
  return { isReady: r.isReady, selectedBackend: text(r.selectedBackend), selectedReason: text(r.selectedReason), statusMessage: text(r.statusMessage), engines };
}

export function readAppleStatus(r: Part<"check_apple_intelligence_availability"> | null): { llm: AppleStatus | null; speech: AppleStatus | null } {
  const one = (s: PartialReply<AppleIntelligenceStatus> | undefined): AppleStatus | null =>
    s && typeof s === "object" ? { available: s.available === true, status: text(s.status, "not_available"), reason: text(s.reason) } : null;
  return { llm: one(r?.llm), speech: one(r?.speech) };
}

export function readImported(value: Part<"list_imported_whisper_models"> | null): ImportedWhisperModel[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((r) => {
    if (!r || typeof r.id !== "string") return [];
    return [{ id: r.id, name: text(r.name, r.id), fileName: text(r.fileName), path: text(r.path), isCopy: r.isCopy === true, sizeMb: num(r.sizeMb), exists: r.exists === true }];
  });
}

export function readKeyStatuses(value: Part<"get_cloud_api_key_status"> | null): Record<KeyProvider, KeyStatus> {
  const keys = structuredClone(EMPTY_AI_STATE.keys);
  if (!Array.isArray(value)) return keys;
  for (const r of value) {
    const provider = r?.provider;
    if (!r || typeof provider !== "string" || !isKeyProvider(provider)) continue;
    keys[provider] = { hasKey: r.has_key === true, model: textOrNull(r.model) };
  }
  return keys;
}

function isKeyProvider(value: string): value is KeyProvider {
  return (KEY_PROVIDERS as readonly string[]).includes(value);
}

/** A provider's listed models; one without an identifier cannot be chosen and is left out. */
export function readCloudModels(value: Part<"get_available_cloud_models"> | null): CloudModel[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((r) => {
    if (!r || typeof r.id !== "string" || r.id.length === 0) return [];
    return [{ id: r.id, name: text(r.name, r.id) || r.id, description: text(r.description) }];
  });
}

export function readParakeetModels(value: Part<"get_available_parakeet_models"> | null): ParakeetModel[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((r) => {
    if (!r || typeof r.id !== "string") return [];
    return [{ id: r.id, name: text(r.name, r.id), description: text(r.description), sizeMb: num(r.sizeMb) }];
  });
}

/** The speaker models; the core names a model's download by its identifier. */
export function readDiarizationModels(value: Part<"get_available_diarization_models"> | null): DiarizationModel[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((r) => {
    if (!r || typeof r.id !== "string") return [];
    return [{ id: r.id, name: text(r.name, r.id), description: text(r.description), sizeMb: num(r.size_mb), fileName: r.id }];
  });
}

export function ollamaModelNames(value: Part<"list_ollama_models"> | null): string[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((r) => (r && typeof r.name === "string" && r.name.length > 0 ? [r.name] : []));
}

export function providerModels(state: Pick<AiState, "cloudModels">, provider: ModelProvider): NamedModel[] {
  return state.cloudModels[provider];
}

/** The model a provider answers with: the one stored with its key, else its default. */
export function chosenModelId(state: Pick<AiState, "keys" | "defaultModels">, provider: ModelProvider): string | null {
  return state.keys[provider].model ?? (state.defaultModels[provider] || null);
}

export function chosenModelName(state: Pick<AiState, "keys" | "defaultModels" | "cloudModels">, provider: ModelProvider): string | null {
  if (!state.keys[provider].hasKey) return null;
  const id = chosenModelId(state, provider);
  if (!id) return null;
  return state.cloudModels[provider].find((m) => m.id === id)?.name ?? id;
}

// ---- the load ----

/**
 * Which providers have a key, and the model stored with it. Where the
 * core's summary of the keys is not available, each provider is asked on
 * its own.
 */
export async function loadKeyStatuses(): Promise<Record<KeyProvider, KeyStatus>> {
  try {
    return readKeyStatuses(await invoke("get_cloud_api_key_status"));
  } catch (error) {
    console.error("Failed to load API key statuses:", error);
  }
  const keys = structuredClone(EMPTY_AI_STATE.keys);
  for (const provider of KEY_PROVIDERS) {
    try {
      if ((await invoke("has_cloud_api_key", { provider })) !== true) continue;
      keys[provider].hasKey = true;
      keys[provider].model = textOrNull(await invoke("get_cloud_model", { provider }).catch(() => null));
    } catch (error) {
      console.error(`Failed to check the ${provider} API key:`, error);
    }
  }
  return keys;
}

/** Signed in, and a workspace chosen in the core. False on any failure. */
export async function signedInWithWorkspace(): Promise<boolean> {
  try {
    if ((await invoke("is_authenticated")) !== true) return false;
    const environment = await invoke("get_quillory_environment");
    return typeof environment?.workspaceId === "string" && environment.workspaceId.length > 0;
  } catch {
    return false;
  }
}

/**
 * Reads what the tab shows, in the tab's order. Each read guards itself: a
 * refused one leaves its default and adds the core's text to `problems`.
 */
export async function loadAiState(): Promise<AiState> {
  const state: AiState = structuredClone(EMPTY_AI_STATE);
  const problems = new Set<string>();
  const ask = async <R, T>(call: () => Promise<R>, read: (value: R) => T, fallback: T, quiet = false): Promise<T> => {
    try {
      return read(await call());
    } catch (error) {
      if (!quiet) problems.add(errorText(error));
      return fallback;
    }
  };

  // 1. Apple's engines, the speech permission and the readiness.
  const apple = await ask(() => invoke("check_apple_intelligence_availability"), readAppleStatus, { llm: null, speech: null }, true);
  state.appleLlm = apple.llm;
  state.appleSpeech = apple.speech;
  state.speechPermission = await ask(() => invoke("check_macos_speech_permission"), (v) => text(v, "not_available"), "not_available", true);
  state.readiness = await ask(() => invoke("get_transcription_readiness"), readReadiness, null);
  // 2. Signed in with a workspace.
  state.signedInWithWorkspace = await signedInWithWorkspace();
  // 3. The installed models.
  state.installedWhisper = await ask(() => invoke("list_installed_models"), texts, []);
  state.imported = (await ask(() => invoke("list_imported_whisper_models"), readImported, [])).filter((m) => m.exists);
  state.installedLlm = await ask(() => invoke("list_installed_llm_models"), texts, []);
  // 4. The keys and the models of the providers that have one.
  state.keys = await loadKeyStatuses();
  for (const provider of ["openai", "anthropic", "groq"] as const) {
    if (!state.keys[provider].hasKey) continue;
    state.cloudModels[provider] = await ask(() => invoke("get_available_cloud_models", { provider }), readCloudModels, [], true);
    if (provider !== "groq") state.defaultModels[provider] = await ask(() => invoke("get_default_cloud_model", { provider }), (v) => text(v), "", true);
  }
  // 5. Ollama, when it runs.
  const ollama = await ask(() => invoke("get_ollama_status"), (v): Part<"get_ollama_status"> | null => v, null, true);
  state.ollamaRunning = ollama?.running === true;
  if (state.ollamaRunning) state.ollamaModels = await ask(() => invoke("list_ollama_models"), ollamaModelNames, [], true);
  // 6. Speaker identification and Parakeet.
  try {
    state.diarization = {
      models: readDiarizationModels(await invoke("get_available_diarization_models")),
      installed: texts(await invoke("list_installed_diarization_models")),
      available: (await invoke("is_diarization_available")) === true,
      enabled: (await invoke("get_diarization_enabled")) === true,
    };
  } catch (error) {
    console.error("Failed to check diarization status:", error);
  }
  try {
    if ((await invoke("is_parakeet_available")) === true) {
      state.parakeet = {
        available: true,
        models: readParakeetModels(await invoke("get_available_parakeet_models")),
        installed: texts(await invoke("list_installed_parakeet_models")),
        active: textOrNull(await invoke("get_active_parakeet_model")),
      };
    }
  } catch (error) {
    console.error("Failed to check Parakeet status:", error);
  }
  // 7. The chosen engines, models and language.
  state.transcriptionBackend = await ask(() => invoke("get_transcription_backend"), textOrNull, null);
  state.llmBackend = await ask(() => invoke("get_llm_backend"), textOrNull, null);
  state.summarizationBackend = await ask(() => invoke("get_summarization_backend"), textOrNull, null);
  state.activeWhisper = await ask(() => invoke("get_active_whisper_model"), textOrNull, null);
  state.activeLlm = await ask(() => invoke("get_active_llm_model"), textOrNull, null);
  state.language = await ask(() => invoke("get_transcription_language"), (v) => normalize_language_code(typeof v === "string" ? v : null), "auto", true);
  state.problems = [...problems];
  return state;
}
