import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import type { MemoryTransport } from "../../shell/bridge";
import { flush, handlePartialValues, memoryHost, type PartialValues } from "../../test/host";
import { AISettings, usesOtherModels } from "./ai-settings";
import { assistantMenuSections } from "./assistant-menu";
import { contextLengthText, formatSizeMb, transcriptionValueName, assistantValueName } from "./engine-catalog";
import { changeTranscriptionLanguage, chooseAssistantBackend, chooseTranscription, type TranscriptionContext } from "./engine-choices";
import { EMPTY_AI_STATE, type TranscriptionReadiness } from "./ai-state";
import { modelDescription, modelTitle } from "./local-llm-models";
import { readinessAction, readinessTitle } from "./readiness-card";
import { listedCatalogue } from "./whisper-models";

function whisperContext(over: Partial<TranscriptionContext> = {}): TranscriptionContext {
  return { transcriptionBackend: "whisper", activeWhisper: "ggml-base.en.bin", installedWhisper: ["ggml-base.en.bin"], parakeet: { installed: [], active: null, models: [] }, ...over };
}

function toastsShown(): string {
  return document.body.textContent ?? "";
}

async function withToaster(run: () => Promise<unknown>) {
  render(<Toaster />);
  await act(run);
  for (let i = 0; i < 3; i++) await act(flush);
}

describe("the transcription language and the model that speaks it", () => {
  it("German with an English-only Whisper model switches to ggml-base.bin when it is installed", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_transcription_language", () => null);
    host.handle("set_active_whisper_model", () => null);
    await withToaster(() => changeTranscriptionLanguage("de", whisperContext({ installedWhisper: ["ggml-base.en.bin", "ggml-tiny.bin", "ggml-base.bin"] })));
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["set_transcription_language", { language: "de" }],
      ["set_active_whisper_model", { fileName: "ggml-base.bin" }],
    ]);
    await waitFor(() => expect(toastsShown()).toContain("Switched to multilingual Whisper model"));
    expect(toastsShown()).toContain("Whisper Base (Multilingual) is now active.");
  });

  it("without a multilingual model installed it keeps the model and shows the mismatch", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_transcription_language", () => null);
    await withToaster(() => changeTranscriptionLanguage("de", whisperContext({ installedWhisper: ["ggml-base.en.bin", "ggml-small.en.bin"] })));
    expect(host.calls.map((c) => c.cmd)).toEqual(["set_transcription_language"]);
    await waitFor(() => expect(toastsShown()).toContain("Language/model mismatch"));
    expect(toastsShown()).toContain("Current Whisper model is English-only. Install a multilingual model for Deutsch (German).");
  });

  it("auto is sent as null, and a multilingual Parakeet model in English moves to the preferred English one", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_transcription_language", () => null);
    host.handle("set_active_parakeet_model", () => null);
    const parakeet = { installed: ["parakeet-tdt-0.6b-v3-int8", "parakeet-unified-en-0.6b-int8-non-streaming"], active: "parakeet-tdt-0.6b-v3-int8", models: [] };
    await withToaster(() => changeTranscriptionLanguage("auto", whisperContext({ transcriptionBackend: "parakeet", parakeet })));
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["set_transcription_language", { language: null }],
      ["set_active_parakeet_model", { modelId: "parakeet-unified-en-0.6b-int8-non-streaming" }],
    ]);
    expect(host.emitted.map((e) => e.event)).toEqual(["transcription-backend-changed"]);
  });

  it("choosing an English-only Whisper file with Spanish warns but keeps the choice, and announces it", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_transcription_backend", () => null);
    host.handle("set_active_whisper_model", () => null);
    await withToaster(() => chooseTranscription("ggml-small.en.bin", "es"));
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["set_transcription_backend", { backend: "whisper" }],
      ["set_active_whisper_model", { fileName: "ggml-small.en.bin" }],
    ]);
    expect(host.emitted).toEqual([{ event: "transcription-backend-changed", payload: { backend: "whisper", modelId: "ggml-small.en.bin" } }]);
    await waitFor(() => expect(toastsShown()).toContain("Selected model is English-only"));
  });

  it("a Parakeet value sets the backend and then its model", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_transcription_backend", () => null);
    host.handle("set_active_parakeet_model", () => null);
    await chooseTranscription("parakeet:parakeet-tdt-0.6b-v3-int8", "de");
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["set_transcription_backend", { backend: "parakeet" }],
      ["set_active_parakeet_model", { modelId: "parakeet-tdt-0.6b-v3-int8" }],
    ]);
  });
});

describe("the assistant and summarization choices", () => {
  it("a model that is not ready reports the core's reason and emits no event", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_llm_backend", () => null);
    host.handle("set_active_llm_model", () => null);
    host.handle("set_llm_enabled", () => null);
    host.handlePartial("get_llm_status", () => ({ assistant_ready: false, assistant_reason: "llama-run is missing from the install folder" }));
    let ok = true;
    await withToaster(async () => (ok = await chooseAssistantBackend("assistant", "Llama-3.2-1B-Instruct-Q8_0.gguf")));
    expect(ok).toBe(false);
    expect(host.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["set_llm_backend", { backend: "llama_run" }],
      ["set_active_llm_model", { fileName: "Llama-3.2-1B-Instruct-Q8_0.gguf" }],
      ["set_llm_enabled", { enabled: true }],
      ["get_llm_status", {}],
    ]);
    expect(host.emitted).toEqual([]);
    await waitFor(() => expect(toastsShown()).toContain("Failed to update AI Assistant"));
    expect(toastsShown()).toContain("llama-run is missing from the install folder");
  });

  it("a ready summarization backend is announced; without a reason the fixed text is used", async () => {
    const host = memoryHost("dashboard");
    host.handle("set_summarization_backend", () => null);
    let ready = true;
    host.handlePartial("get_llm_status", () => ({ summarization_ready: ready }));
    expect(await chooseAssistantBackend("summarization", "groq:llama-3.3-70b")).toBe(true);
    expect(host.calls[0]).toEqual({ cmd: "set_summarization_backend", args: { backend: "groq:llama-3.3-70b" } });
    expect(host.emitted.map((e) => e.event)).toEqual(["summarization-backend-changed"]);
    ready = false;
    await withToaster(() => chooseAssistantBackend("summarization", "openai"));
    await waitFor(() => expect(toastsShown()).toContain("The selected Summarization model is not ready yet."));
    expect(host.emitted.map((e) => e.event)).toEqual(["summarization-backend-changed"]);
  });

  it("on Linux the menus offer no Apple Intelligence, signed out with nothing set up", () => {
    const sections = assistantMenuSections({ ...EMPTY_AI_STATE, installedLlm: ["tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf"] }, "linux");
    const labels = sections.flatMap((s) => s.entries.map((e) => e.label));
    expect(labels.some((l) => /Apple/.test(String(l)))).toBe(false);
    expect(sections.map((s) => s.heading)).toEqual(["Available", "Needs setup"]);
    expect(labels).toContain("TinyLlama 1.1B");
  });
});

describe("the readiness card", () => {
  const readiness = (selectedBackend: string, selectedReason: string, isReady = false): TranscriptionReadiness => ({ isReady, selectedBackend, selectedReason, statusMessage: "", engines: {} });
  it.each([
    ["whisper", "credits_exhausted", "Out of transcription credits", "View billing"],
    ["ql_transcription", "workspace_required", "No workspace selected", "Choose workspace"],
    ["ql_transcription", "login_required", "Signed out of Quillory", "Sign in"],
    ["whisper", "no_models", "Model download required", "Download model"],
    ["parakeet", "no_models", "Model download required", "Download model"],
    ["groq:whisper-large-v3", "api_key_missing", "API key required", "Add API key"],
    ["ql_transcription", "unavailable", "Setup required", "Manage account"],
    ["something-new", "odd", "Setup required", "Set up"],
  ])("%s with %s reads %s and offers %s", (backend, reason, title, action) => {
    expect(readinessTitle(readiness(backend, reason))).toBe(title);
    expect(readinessAction(readiness(backend, reason))?.label).toBe(action);
  });

  it("a ready engine offers nothing", () => {
    expect(readinessTitle(readiness("whisper", "", true))).toBe("Transcription ready");
    expect(readinessAction(readiness("whisper", "", true))).toBeNull();
  });
});

describe("texts of the model tables", () => {
  it.each([
    [8192, "~11 min"],
    [32768, "~44 min"],
    [65536, "1+ hour"],
    [131072, "3+ hours"],
  ])("a context of %i tokens holds %s of transcript", (tokens, text) => {
    expect(contextLengthText(tokens)).toBe(text);
  });

  it("sizes, local model names and descriptions", () => {
    expect([formatSizeMb(148), formatSizeMb(1534), formatSizeMb(1000)]).toEqual(["148 MB", "1.5 GB", "1.0 GB"]);
    expect(modelTitle("Llama 3.2 3B (Recommended)")).toEqual({ title: "Llama 3.2 3B", recommended: true, highQuality: false });
    expect(modelDescription("Fast and small (~2 GB RAM)")).toBe("Fast and small");
  });

  it("display names of engine values", () => {
    const known = { parakeet: [{ id: "p1", name: "Parakeet One" }], imported: [{ id: "x", name: "Mine" }] };
    expect(transcriptionValueName("openai:gpt-4o-transcribe", known)).toBe("OpenAI: GPT-4o Transcribe");
    expect(transcriptionValueName("groq:unknown-model", known)).toBe("Groq: unknown-model");
    expect(transcriptionValueName("parakeet:p1", known)).toBe("Parakeet One");
    expect(transcriptionValueName("imported:x", known)).toBe("Mine (Custom)");
    expect(transcriptionValueName("ggml-medium-32-2.en.bin", known)).toBe("Distil Medium (English)");
    const chosen = { openai: "GPT-5", anthropic: null, groq: [] };
    expect(assistantValueName("ollama:llama3.2:latest", chosen)).toBe("Ollama: llama3.2");
    expect(assistantValueName("anthropic", chosen)).toBe("Anthropic model");
    expect(assistantValueName("custom-model.gguf", chosen)).toBe("custom-model");
  });

  it("the Whisper catalogue hides English-only models unless the language is English", () => {
    const files = (language: string) => listedCatalogue(language).map((e) => e.file);
    expect(files("auto")).not.toContain("ggml-distil-small.en.bin");
    expect(files("auto")).not.toContain("ggml-medium-32-2.en.bin");
    expect(files("de")).toContain("ggml-base.bin");
    expect(files("en")).toHaveLength(7);
  });

  it("only a tab on the Quillory backends keeps Other models closed", () => {
    expect(usesOtherModels({ transcriptionBackend: "ql_transcription", llmBackend: "ql_agent", summarizationBackend: "ql_agent" })).toBe(false);
    expect(usesOtherModels({ transcriptionBackend: "ql_transcription", llmBackend: "ql_agent", summarizationBackend: "llama_run" })).toBe(true);
  });
});

// ---- the tab on a core that answers ----

function core(over: PartialValues = {}): MemoryTransport {
  const host = memoryHost("dashboard");
  const values: PartialValues = {
    get_transcription_readiness: { isReady: false, selectedBackend: "whisper", selectedReason: "no_models", statusMessage: "Download a Whisper model to transcribe.", whisper: { ready: false, status: "No model" } },
    is_authenticated: false,
    get_quillory_environment: { workspaceId: null },
    list_installed_models: ["ggml-base.en.bin"],
    list_imported_whisper_models: [],
    list_installed_llm_models: [],
    get_cloud_api_key_status: [],
    get_ollama_status: { running: false },
    get_available_diarization_models: [],
    list_installed_diarization_models: [],
    is_diarization_available: false,
    get_diarization_enabled: false,
    is_parakeet_available: false,
    get_transcription_backend: "whisper",
    get_llm_backend: "llama_run",
    get_summarization_backend: "llama_run",
    get_active_whisper_model: "ggml-base.en.bin",
    get_active_llm_model: null,
    get_transcription_language: "auto",
    get_available_llm_models: [
      { file_name: "tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf", name: "TinyLlama 1.1B", description: "Small (~700 MB)", context_length: 8192, ram_estimate_mb: 900, size_mb: 669, parameters: "1.1B", installed: false },
    ],
    get_llm_status: { enabled: true, model_loaded: false, ram_usage_mb: null, assistant_ready: false, summarization_ready: false },
    ...over,
  };
  handlePartialValues(host, values);
  for (const cmd of ["set_active_whisper_model", "delete_whisper_model", "set_transcription_language", "download_whisper_model"] as const) host.handle(cmd, () => null);
  return host;
}

async function mount() {
  render(
    <AppProvider>
      <AISettings />
      <Toaster />
    </AppProvider>,
  );
  for (let i = 0; i < 10; i++) await act(flush);
}

describe("the AI & Models tab", () => {
  it("signed out it shows the readiness, the engines and every model block, with the local model's length", async () => {
    core();
    await mount();
    await screen.findByTestId("ai-settings");
    expect(screen.getByText("Model download required")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Other models/ })).toBeNull();
    for (const id of ["diarization", "whisper-models", "cloud-api-keys", "local-llm-models"]) expect(document.querySelector(`[data-setting-id="${id}"]`), id).toBeTruthy();
    await waitFor(() => expect(within(document.querySelector<HTMLElement>('[data-setting-id="local-llm-models"]')!).getByText("Up to ~11 min")).toBeTruthy());
    expect(document.body.textContent).not.toMatch(/Apple (Speech|Intelligence|Foundation)/);
  });

  it("deleting the active Whisper model clears it in the core", async () => {
    const host = core({ list_installed_models: ["ggml-base.bin"], get_active_whisper_model: "ggml-base.bin" });
    await mount();
    const block = document.querySelector<HTMLElement>('[data-setting-id="whisper-models"]')!;
    await waitFor(() => expect(within(block).getByText("Whisper Base (Multilingual)")).toBeTruthy());
    fireEvent.pointerDown(within(block).getByRole("button", { name: "More for Whisper Base (Multilingual)" }), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete" }));
    for (let i = 0; i < 6; i++) await act(flush);
    const sent = host.calls.filter((c) => c.cmd === "delete_whisper_model" || c.cmd === "set_active_whisper_model").map((c) => [c.cmd, c.args]);
    expect(sent).toEqual([
      ["delete_whisper_model", { fileName: "ggml-base.bin" }],
      ["set_active_whisper_model", { fileName: null }],
    ]);
  });
});
