// Where a model that is not set up yet sends the user: a warning toast
// saying what is missing, then the place that sets it up (a settings row,
// Ollama's pages, or the system's Apple Intelligence settings).

import { toast } from "sonner";
import { invoke } from "../../shell/bridge";
import { openSettingsAt } from "../settings-jump";

export type SetupTarget = "apple-intelligence" | "quillory-account" | "cloud-api-key" | "local-model" | "ollama";

export interface SetupOption {
  label: string;
  provider: string;
  setupTarget?: SetupTarget | null;
  setupStatus?: string | null;
  detail?: string | null;
}

const PROVIDER_LABELS: Readonly<Record<string, string>> = {
  apple: "Apple Intelligence",
  quillory: "QL Agent",
  openai: "OpenAI",
  anthropic: "Anthropic",
  groq: "Groq",
  ollama: "Ollama",
  local: "Local model",
};

export const OLLAMA_LIBRARY_URL = "https://ollama.com/library";
export const OLLAMA_DOWNLOAD_URL = "https://ollama.com/download";
const APPLE_INTELLIGENCE_SETTINGS_URL = "x-apple.systempreferences:com.apple.Siri-Settings.extension";
const SYSTEM_SETTINGS_URL = "x-apple.systempreferences:";

export function providerLabel(option: Pick<SetupOption, "provider" | "label">): string {
  return PROVIDER_LABELS[option.provider] ?? option.label;
}

function warn(title: string, description: string): void {
  toast.warning(title, { description });
}

async function openFirst(urls: readonly string[]): Promise<boolean> {
  for (const url of urls) {
    try {
      await invoke("open_url", { url });
      return true;
    } catch {
      // the next one
    }
  }
  return false;
}

export async function openModelSetupGuidance(option: SetupOption): Promise<void> {
  const label = providerLabel(option);
  const detail = option.detail?.trim() ? option.detail.trim() : null;
  switch (option.setupTarget) {
    case "apple-intelligence": {
      const status = option.setupStatus ?? "unknown";
      if (status !== "not_enabled" && status !== "model_not_ready") {
        warn("Apple Intelligence isn’t available on this Mac", `${detail ?? "Apple Intelligence is unavailable."} ${status === "os_too_old" ? "Update macOS or choose another AI model." : "Choose another AI model for this Mac."}`);
        return;
      }
      warn(status === "model_not_ready" ? "Apple Intelligence is still getting ready" : `${label} isn’t enabled yet`, `${detail ?? "Finish Apple Intelligence setup."} Opening System Settings.`);
      await openFirst([APPLE_INTELLIGENCE_SETTINGS_URL, SYSTEM_SETTINGS_URL]);
      return;
    }
    case "quillory-account":
      warn(`${label} isn’t connected yet`, `${detail ?? "Sign in and select a workspace to use QL Agent."} Opening Quillory Account.`);
      await openSettingsAt("account", "quillory-account");
      return;
    case "cloud-api-key":
      warn(`${label} isn’t configured yet`, `${detail ?? "Add an API key before selecting this provider."} Opening API Keys.`);
      await openSettingsAt("ai", "cloud-api-keys");
      return;
    case "local-model":
      warn("No local AI model is installed", "Download a local model before selecting it. Opening Local AI Models.");
      await openSettingsAt("ai", "local-llm-models");
      return;
    case "ollama": {
      const noModels = option.setupStatus === "no_models";
      if (noModels) warn("Ollama needs a model", "Opening the Ollama model library. Install a model, then return here and refresh.");
      else warn("Install or start Ollama", "Opening the Ollama download page. Start Ollama after installation, then return here and refresh.");
      if (!(await openFirst([noModels ? OLLAMA_LIBRARY_URL : OLLAMA_DOWNLOAD_URL]))) await openSettingsAt("ai", "llm-backend");
      return;
    }
    default:
      warn(`${label} needs setup`, detail ?? "Finish configuring this model in AI Settings.");
      await openSettingsAt("ai", "llm-backend");
  }
}
