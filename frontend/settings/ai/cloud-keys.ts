// The outside AI providers a user brings a key for, and the one way a key
// is saved: trimmed, refused when blank, checked with the provider, then
// stored by the core (which keeps it in the system's credential store).

import { toast } from "sonner";
import { invoke } from "../../shell/bridge";
import type { PlatformName } from "../../shell/platform";
import type { KeyProvider } from "./ai-state";

export interface ProviderInfo {
  key: KeyProvider;
  name: string;
  description: string;
  placeholder: string;
}

// The published beginnings of the providers' keys, shown as a hint.
const OPENAI_KEY_PREFIX = "sk-...";
const ANTHROPIC_KEY_PREFIX = "sk-ant-...";

export const PROVIDERS: readonly ProviderInfo[] = [
  { key: "deepgram", name: "Deepgram", description: "Cloud transcription with Nova-3 model", placeholder: "Enter your Deepgram API key" },
  { key: "openai", name: "OpenAI", description: "GPT models for chat/summaries plus GPT-4o speech-to-text for transcription", placeholder: `Enter your OpenAI API key (${OPENAI_KEY_PREFIX})` },
  { key: "anthropic", name: "Anthropic", description: "Claude Sonnet 4.6 / Opus 4.7 / Haiku 4.5 for chat and summarization", placeholder: `Enter your Anthropic API key (${ANTHROPIC_KEY_PREFIX})` },
  { key: "groq", name: "Groq", description: "Groq-hosted chat models and Whisper speech-to-text", placeholder: "Enter your Groq API key" },
];

export function providerInfo(key: KeyProvider): ProviderInfo {
  return PROVIDERS.find((p) => p.key === key)!;
}

/**
 * Where the keys are kept, as the caption names it. This program keeps them
 * in the desktop's Secret Service on Linux, never in a file, so Linux reads
 * as the system credential store.
 */
export function keyStoreName(platform: PlatformName): string {
  if (platform === "windows") return "Windows Credential Manager";
  if (platform === "macos") return "macOS Keychain";
  return "the system credential store";
}

/**
 * Checks `typed` with the provider and stores it. Resolves false (after
 * its toast) when it is blank or the provider refuses it; rejects with the
 * core's text when checking or storing fails.
 */
export async function validateAndSaveKey(provider: KeyProvider, typed: string): Promise<boolean> {
  const apiKey = typed.trim();
  if (apiKey.length === 0) {
    toast.error("API key cannot be empty");
    return false;
  }
  if ((await invoke("validate_cloud_api_key", { provider, apiKey })) !== true) {
    toast.error("Invalid API key", { description: "The API key could not be validated. Please check and try again." });
    return false;
  }
  await invoke("save_cloud_api_key", { provider, apiKey, model: null });
  return true;
}
