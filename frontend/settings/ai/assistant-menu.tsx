// The model menus of the AI Assistant and Summarization rows: what can be
// chosen now (Quillory's agent, Apple's on-device model, Ollama's models,
// the providers with a key, the local model files), then what needs set-up
// first, dimmed, each with what is missing; choosing one of those says so
// and sends the user where it is set up.

import { Check, ChevronDown } from "lucide-react";
import { toast } from "sonner";
import type { PlatformName } from "../../shell/platform";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { openSettingsAt } from "../settings-jump";
import { chosenModelName, type AiState } from "./ai-state";
import { assistantValueName, localModelName } from "./engine-catalog";
import { openModelSetupGuidance, type SetupOption } from "./model-setup-guidance";
import { logoOfValue, ProviderLogo } from "./provider-logo";

export interface AssistantMenuEntry {
  /** The value chosen; for a set-up entry only a key. */
  value: string;
  label: string;
  second: string;
  /** Set-up entries run this instead of being chosen. */
  setup?: () => void;
}

export interface AssistantMenuSection {
  heading: string;
  entries: AssistantMenuEntry[];
}

type MenuState = Pick<AiState, "signedInWithWorkspace" | "appleLlm" | "ollamaRunning" | "ollamaModels" | "keys" | "defaultModels" | "cloudModels" | "installedLlm">;

function appleSetupNote(state: MenuState): string {
  const apple = state.appleLlm;
  if (apple?.status === "not_enabled") return "Enable in System Settings";
  if (apple?.status === "model_not_ready") return "Model is still downloading";
  return apple?.reason || "Unavailable on this Mac";
}

function keyNeeded(provider: string): () => void {
  return () => {
    toast.warning(`${provider} isn’t configured yet`, { description: "Add and verify an API key before selecting it." });
    void openSettingsAt("ai", "cloud-api-keys");
  };
}

/** The menu's sections, in order; empty when there is nothing at all. */
export function assistantMenuSections(state: MenuState, platform: PlatformName): AssistantMenuSection[] {
  const quillory: AssistantMenuEntry[] = [];
  const available: AssistantMenuEntry[] = [];
  const setup: AssistantMenuEntry[] = [];
  const mac = platform === "macos";

  if (state.signedInWithWorkspace) quillory.push({ value: "ql_agent", label: "QL Agent", second: "Managed by Quillory" });
  if (mac && state.appleLlm?.available) available.push({ value: "apple_foundation", label: "Apple Intelligence", second: "On-device · Private" });
  if (state.ollamaRunning) {
    for (const name of state.ollamaModels) available.push({ value: `ollama:${name}`, label: `Ollama: ${name.split(":")[0]}`, second: name });
  }
  if (state.keys.openai.hasKey) available.push({ value: "openai", label: "OpenAI model", second: chosenModelName(state, "openai") ?? "" });
  if (state.keys.anthropic.hasKey) available.push({ value: "anthropic", label: "Anthropic model", second: chosenModelName(state, "anthropic") ?? "" });
  if (state.keys.groq.hasKey) {
    if (state.cloudModels.groq.length > 0) {
      for (const model of state.cloudModels.groq) available.push({ value: `groq:${model.id}`, label: `Groq: ${model.name}`, second: model.description });
    } else {
      available.push({ value: "groq", label: "Groq", second: "Groq models" });
    }
  }
  for (const file of state.installedLlm) available.push({ value: file, label: localModelName(file), second: "Runs on-device" });

  if (mac && !state.appleLlm?.available) {
    const option: SetupOption = { label: "Apple Intelligence", provider: "apple", setupTarget: "apple-intelligence", setupStatus: state.appleLlm?.status ?? "unknown", detail: state.appleLlm?.reason ?? null };
    setup.push({ value: "setup:apple", label: "Apple Intelligence", second: appleSetupNote(state), setup: () => void openModelSetupGuidance(option) });
  }
  if (!state.ollamaRunning || state.ollamaModels.length === 0) {
    const status = state.ollamaRunning ? "no_models" : "not_running";
    setup.push({
      value: "setup:ollama",
      label: "Ollama",
      second: state.ollamaRunning ? "Install a model" : "Install or start Ollama",
      setup: () => void openModelSetupGuidance({ label: "Ollama", provider: "ollama", setupTarget: "ollama", setupStatus: status }),
    });
  }
  if (!state.signedInWithWorkspace) {
    setup.push({
      value: "setup:ql_agent",
      label: "QL Agent",
      second: "Sign in",
      setup: () => {
        toast.warning("QL Agent isn’t connected yet", { description: "Sign in and choose a Quillory workspace before selecting it." });
        void openSettingsAt("account", "quillory-account");
      },
    });
  }
  if (!state.keys.openai.hasKey) setup.push({ value: "setup:openai", label: "OpenAI models", second: "API key needed", setup: keyNeeded("OpenAI") });
  if (!state.keys.anthropic.hasKey) setup.push({ value: "setup:anthropic", label: "Anthropic models", second: "API key needed", setup: keyNeeded("Anthropic") });
  if (!state.keys.groq.hasKey) setup.push({ value: "setup:groq", label: "Groq models", second: "API key needed", setup: keyNeeded("Groq") });

  const sections: AssistantMenuSection[] = [];
  if (state.signedInWithWorkspace) {
    sections.push({ heading: "Quillory", entries: quillory });
    if (available.length > 0 || setup.length > 0) {
      if (available.length > 0) sections.push({ heading: "Other models", entries: available });
      if (setup.length > 0) sections.push({ heading: "Needs setup", entries: setup });
    }
  } else {
    if (available.length > 0) sections.push({ heading: "Available", entries: available });
    if (setup.length > 0) sections.push({ heading: "Needs setup", entries: setup });
  }
  return sections;
}

/** The menu's value for a stored backend: the active local file for "llama_run", "none" without one. */
export function assistantMenuValue(backend: string | null, activeLlm: string | null): string | null {
  if (backend === null) return null;
  if (backend === "llama_run") return activeLlm ?? "none";
  return backend;
}

export function AssistantModelMenu({
  label,
  value,
  state,
  platform,
  disabled,
  onChoose,
}: {
  label: string;
  value: string | null;
  state: MenuState;
  platform: PlatformName;
  disabled?: boolean;
  onChoose(value: string): void;
}) {
  const shown = value === null ? "Unknown" : assistantValueName(value, { openai: chosenModelName(state, "openai"), anthropic: chosenModelName(state, "anthropic"), groq: state.cloudModels.groq });
  return <SectionedMenu label={label} value={value} shown={shown} sections={assistantMenuSections(state, platform)} disabled={disabled} onChoose={onChoose} />;
}

/**
 * A button showing the current choice (after its provider's logo) with a
 * menu of headed sections; set-up entries are dimmed and run their set-up
 * instead of being chosen. With no sections it holds "No models installed".
 */
export function SectionedMenu({
  label,
  value,
  shown,
  sections,
  disabled,
  onChoose,
}: {
  label: string;
  value: string | null;
  shown: string;
  sections: readonly AssistantMenuSection[];
  disabled?: boolean;
  onChoose(value: string): void;
}) {
  const logo = logoOfValue(value);
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger
        aria-label={label}
        disabled={disabled}
        className="t-body flex h-8 w-[240px] items-center justify-between gap-2 rounded-[8px] border border-[var(--ql-border-subtle)] px-2.5 text-left hover:bg-[var(--ql-surface-hover)] disabled:opacity-50"
      >
        {logo && <ProviderLogo provider={logo} />}
        <span className="min-w-0 flex-1 truncate">{shown}</span>
        <ChevronDown aria-hidden className="size-3.5 shrink-0 text-[var(--ql-fg-tertiary)]" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="max-h-[360px] w-[280px] overflow-y-auto">
        {sections.length === 0 && (
          <DropdownMenuItem disabled>
            <span>No models installed</span>
          </DropdownMenuItem>
        )}
        {sections.map((section, i) => (
          <div key={section.heading} role="group" aria-label={section.heading}>
            {i > 0 && <DropdownMenuSeparator />}
            <DropdownMenuLabel>{section.heading}</DropdownMenuLabel>
            {section.entries.map((entry) => {
              const entryLogo = logoOfValue(entry.value.replace(/^setup:/, ""));
              return (
                <DropdownMenuItem
                  key={entry.value}
                  role="menuitemradio"
                  aria-checked={entry.value === value}
                  data-setup={entry.setup ? "" : undefined}
                  onSelect={() => (entry.setup ? entry.setup() : onChoose(entry.value))}
                  tall
                  className={entry.setup ? "opacity-60" : undefined}
                >
                  {entryLogo && <ProviderLogo provider={entryLogo} />}
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate">{entry.label}</span>
                    {entry.second && <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{entry.second}</span>}
                  </span>
                  {entry.value === value && <Check aria-hidden className="size-3.5" />}
                </DropdownMenuItem>
              );
            })}
          </div>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
