// useAssistantModelOptions: the AI assistant's model choices for the
// dashboard's ask bar. Quillory's agent alone, or with the alternatives
// every model that can answer now and every one that needs set-up first;
// choosing one sends it to the core and counts only once the core says the
// assistant is ready with it.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke, type PartialReply } from "../../shell/bridge";
import type { LlmStatus, OllamaStatus } from "../../shell/hand-built-replies";
import { detectPlatform, type PlatformName } from "../../shell/platform";
import { readKey } from "../../shell/storage";
import { KEY_WORKSPACE } from "../../shell/workspace-context";
import { ollamaModelNames, readAppleStatus, readCloudModels, readKeyStatuses, texts, type AppleStatus, type CloudModel, type KeyStatus } from "./ai-state";
import { notReadyReason } from "./engine-choices";
import { openModelSetupGuidance, type SetupTarget } from "./model-setup-guidance";

export interface AssistantModelOption {
  value: string;
  backend: string;
  model: string | null;
  label: string;
  detail: string;
  provider: string;
  configured: boolean;
  setupTarget: SetupTarget | null;
  setupStatus: string | null;
  /** The provider's model to store with its key before the backend is chosen. */
  cloudModel?: string;
}

export interface AssistantOptionInputs {
  platform: PlatformName;
  includeAlternatives: boolean;
  signedIn: boolean;
  workspaceSelected: boolean;
  apple: AppleStatus | null;
  keys: Record<"openai" | "anthropic" | "groq", KeyStatus> | null;
  ollamaRunning: boolean;
  ollamaModels: readonly string[];
  cloudModels: Partial<Record<"openai" | "anthropic" | "groq", CloudModel[]>>;
  defaultModels: Partial<Record<"openai" | "anthropic" | "groq", string>>;
  installedLocal: readonly string[];
}

function option(fields: Partial<AssistantModelOption> & Pick<AssistantModelOption, "value" | "backend" | "label" | "detail" | "provider">): AssistantModelOption {
  return { model: null, configured: true, setupTarget: null, setupStatus: null, ...fields };
}

function setup(label: string, provider: string, detail: string, setupTarget: SetupTarget, setupStatus: string | null = null): AssistantModelOption {
  return option({ value: `setup:${provider}`, backend: provider, label, detail, provider, configured: false, setupTarget, setupStatus });
}

/** Every option, in order: Apple, Ollama, QL Agent, OpenAI, Anthropic, Groq, the local models. */
export function buildAssistantOptions(inputs: AssistantOptionInputs): AssistantModelOption[] {
  const quillory = inputs.signedIn && inputs.workspaceSelected
    ? option({ value: "ql_agent", backend: "ql_agent", label: "QL Agent", detail: "Quillory hosted AI", provider: "quillory" })
    : setup("QL Agent", "quillory", inputs.signedIn ? "Choose a Quillory workspace" : "Sign in to Quillory", "quillory-account");
  if (!inputs.includeAlternatives) return [quillory];

  const out: AssistantModelOption[] = [];
  if (inputs.platform === "macos") {
    out.push(
      inputs.apple?.available
        ? option({ value: "apple_foundation", backend: "apple_foundation", label: "Apple Intelligence", detail: "On-device · Private", provider: "apple" })
        : setup("Apple Intelligence", "apple", inputs.apple?.reason || "Set up Apple Intelligence in System Settings", "apple-intelligence", inputs.apple?.status ?? "unknown"),
    );
  }
  if (inputs.ollamaRunning && inputs.ollamaModels.length > 0) {
    for (const name of inputs.ollamaModels) out.push(option({ value: `ollama:${name}`, backend: `ollama:${name}`, model: name, label: `Ollama: ${name.split(":")[0]}`, detail: name, provider: "ollama" }));
  } else {
    out.push(setup("Ollama models", "ollama", inputs.ollamaRunning ? "Install an Ollama model" : "Start Ollama and install a model", "ollama", inputs.ollamaRunning ? "no_models" : "not_running"));
  }
  out.push(quillory);
  for (const [provider, name] of [["openai", "OpenAI"], ["anthropic", "Anthropic"]] as const) {
    const key = inputs.keys?.[provider];
    if (!key?.hasKey) {
      out.push(setup(`${name} models`, provider, "API key needed", "cloud-api-key"));
      continue;
    }
    const models = inputs.cloudModels[provider] ?? [];
    if (models.length > 0) {
      for (const m of models) out.push(option({ value: `${provider}:${m.id}`, backend: provider, model: m.id, cloudModel: m.id, label: m.name, detail: m.description, provider }));
    } else {
      out.push(option({ value: provider, backend: provider, model: key.model ?? inputs.defaultModels[provider] ?? null, label: `${name} model`, detail: key.model ?? inputs.defaultModels[provider] ?? "", provider }));
    }
  }
  const groq = inputs.keys?.groq;
  if (!groq?.hasKey) {
    out.push(setup("Groq models", "groq", "API key needed", "cloud-api-key"));
  } else if ((inputs.cloudModels.groq ?? []).length > 0) {
    for (const m of inputs.cloudModels.groq ?? []) out.push(option({ value: `groq:${m.id}`, backend: `groq:${m.id}`, model: m.id, label: `Groq: ${m.name}`, detail: m.description, provider: "groq" }));
  } else {
    out.push(option({ value: "groq", backend: "groq", label: "Groq", detail: "Configured API key", provider: "groq" }));
  }
  if (inputs.installedLocal.length > 0) {
    for (const file of inputs.installedLocal) out.push(option({ value: file, backend: "llama_run", model: file, label: file.replace(/\.gguf$/i, ""), detail: "Runs on-device", provider: "local" }));
  } else {
    out.push(setup("Local AI model", "local", "Download a model", "local-model"));
  }
  return out;
}

/** Whether `option` is the assistant now: the backend and, where the option names one, its model. */
export function isCurrentOption(option: AssistantModelOption, backend: string, model: string | null): boolean {
  if (option.backend === "llama_run") return backend === "llama_run" && option.model === model;
  if (option.cloudModel) return backend === option.backend && model === option.cloudModel;
  if (option.provider === "groq" || option.provider === "ollama") {
    return backend === option.backend || (backend === option.provider && option.model !== null && option.model === model);
  }
  return backend === option.backend;
}

export interface AssistantModelOptionsState {
  loading: boolean;
  selecting: string | null;
  ready: boolean;
  reason: string | null;
  backend: string;
  model: string | null;
  available: AssistantModelOption[];
  needsSetup: AssistantModelOption[];
  refresh(): Promise<void>;
  select(option: AssistantModelOption): Promise<boolean>;
  setup(option: AssistantModelOption): Promise<void>;
  isCurrent(option: AssistantModelOption): boolean;
}

async function settled<R, T>(promise: Promise<R>, read: (v: R) => T, fallback: T): Promise<T> {
  try {
    return read(await promise);
  } catch {
    return fallback;
  }
}

export function useAssistantModelOptions({ includeAlternativeModels = false, enabled = true }: { includeAlternativeModels?: boolean; enabled?: boolean } = {}): AssistantModelOptionsState {
  const [loading, setLoading] = useState(enabled);
  const [selecting, setSelecting] = useState<string | null>(null);
  const [status, setStatus] = useState<PartialReply<LlmStatus> | null>(null);
  const [backend, setBackend] = useState("unknown");
  const [model, setModel] = useState<string | null>(null);
  const [options, setOptions] = useState<AssistantModelOption[]>([]);
  const loads = useRef(0);

  const refresh = useCallback(async () => {
    const mine = ++loads.current;
    setLoading(true);
    const asRecord = <T,>(v: PartialReply<T> | null): PartialReply<T> | null => (v && typeof v === "object" ? v : null);
    const asText = (v: string | null) => (typeof v === "string" && v ? v : null);
    const [st, chosenBackend, chatModel, authenticated] = await Promise.all([
      includeAlternativeModels ? settled(invoke("get_llm_status"), asRecord<LlmStatus>, null) : Promise.resolve(null),
      settled(invoke("get_llm_backend"), asText, null),
      settled(invoke("get_active_chat_model"), asText, null),
      settled(invoke("is_authenticated"), (v) => v === true, false),
    ]);
    const inputs: AssistantOptionInputs = {
      platform: detectPlatform(),
      includeAlternatives: includeAlternativeModels,
      signedIn: authenticated,
      workspaceSelected: (readKey(KEY_WORKSPACE) ?? "").length > 0,
      apple: null,
      keys: null,
      ollamaRunning: false,
      ollamaModels: [],
      cloudModels: {},
      defaultModels: {},
      installedLocal: [],
    };
    if (includeAlternativeModels) {
      const [apple, keys, ollama, local] = await Promise.all([
        settled(invoke("check_apple_intelligence_availability"), readAppleStatus, { llm: null, speech: null }),
        settled(invoke("get_cloud_api_key_status"), readKeyStatuses, null),
        settled(invoke("get_ollama_status"), asRecord<OllamaStatus>, null),
        settled(invoke("list_installed_llm_models"), texts, []),
      ]);
      inputs.apple = apple.llm;
      inputs.keys = keys;
      inputs.ollamaRunning = ollama?.running === true;
      inputs.installedLocal = local;
      if (inputs.ollamaRunning) inputs.ollamaModels = await settled(invoke("list_ollama_models"), ollamaModelNames, []);
      for (const provider of ["openai", "anthropic", "groq"] as const) {
        inputs.cloudModels[provider] = await settled(invoke("get_available_cloud_models", { provider }), readCloudModels, []);
        inputs.defaultModels[provider] = await settled(invoke("get_default_cloud_model", { provider }), (v) => (typeof v === "string" ? v : ""), "");
      }
    }
    if (mine !== loads.current) return;
    setStatus(st);
    setBackend(chosenBackend ?? (typeof st?.assistant_backend === "string" ? st.assistant_backend : "unknown"));
    setModel(chatModel);
    setOptions(buildAssistantOptions(inputs));
    setLoading(false);
  }, [includeAlternativeModels]);

  useEffect(() => {
    if (enabled) void refresh();
  }, [enabled, refresh]);

  const setup = useCallback(async (option: AssistantModelOption) => {
    await openModelSetupGuidance({ label: option.label, provider: option.provider, setupTarget: option.setupTarget, setupStatus: option.setupStatus, detail: option.detail });
  }, []);

  const select = useCallback(
    async (option: AssistantModelOption): Promise<boolean> => {
      if (!option.configured) {
        await setup(option);
        return false;
      }
      setSelecting(option.value);
      try {
        if (option.backend === "llama_run") {
          await invoke("set_llm_backend", { backend: "llama_run" });
          await invoke("set_active_llm_model", { fileName: option.model ?? option.value });
          await invoke("set_llm_enabled", { enabled: true });
        } else {
          if (option.cloudModel) await invoke("set_cloud_api_key_model", { provider: option.provider, model: option.cloudModel });
          await invoke("set_llm_backend", { backend: option.backend });
        }
        const reason = notReadyReason(await invoke("get_llm_status"), "assistant", `The ${option.label} model is selected, but it is not ready yet.`);
        await refresh();
        if (reason !== null) throw new Error(reason);
        await emit("assistant-backend-changed");
        toast.success("AI Assistant updated", { description: `${option.label} will answer questions about your recordings.` });
        return true;
      } catch (error) {
        toast.error("Failed to update AI Assistant", { description: errorText(error) });
        return false;
      } finally {
        setSelecting(null);
      }
    },
    [refresh, setup],
  );

  const ready = status?.assistant_ready === true;
  const reason = typeof status?.assistant_reason === "string" ? status.assistant_reason : null;
  return {
    loading,
    selecting,
    ready,
    reason,
    backend,
    model,
    available: options.filter((o) => o.configured),
    needsSetup: options.filter((o) => !o.configured),
    refresh,
    select,
    setup,
    isCurrent: (o) => isCurrentOption(o, backend, model),
  };
}
