import { describe, expect, it } from "vitest";
import { buildAssistantOptions, isCurrentOption, type AssistantOptionInputs } from "./assistant-model-options";

const NONE: AssistantOptionInputs = {
  platform: "linux",
  includeAlternatives: true,
  signedIn: false,
  workspaceSelected: false,
  apple: null,
  keys: null,
  ollamaRunning: false,
  ollamaModels: [],
  cloudModels: {},
  defaultModels: {},
  installedLocal: [],
};

const key = (hasKey: boolean, model: string | null = null) => ({ provider: "x", hasKey, model });

describe("the ask bar's assistant options", () => {
  it("without alternatives only QL Agent, needing sign-in or a workspace", () => {
    expect(buildAssistantOptions({ ...NONE, includeAlternatives: false }).map((o) => [o.label, o.detail, o.configured])).toEqual([["QL Agent", "Sign in to Quillory", false]]);
    expect(buildAssistantOptions({ ...NONE, includeAlternatives: false, signedIn: true }).map((o) => o.detail)).toEqual(["Choose a Quillory workspace"]);
    expect(buildAssistantOptions({ ...NONE, includeAlternatives: false, signedIn: true, workspaceSelected: true }).map((o) => [o.value, o.configured])).toEqual([["ql_agent", true]]);
  });

  it("on Linux with nothing set up: every provider needs set-up and none is Apple's", () => {
    const options = buildAssistantOptions(NONE);
    expect(options.map((o) => [o.label, o.setupTarget, o.setupStatus])).toEqual([
      ["Ollama models", "ollama", "not_running"],
      ["QL Agent", "quillory-account", null],
      ["OpenAI models", "cloud-api-key", null],
      ["Anthropic models", "cloud-api-key", null],
      ["Groq models", "cloud-api-key", null],
      ["Local AI model", "local-model", null],
    ]);
  });

  it("keys, listed models, Ollama and local files become options in order", () => {
    const options = buildAssistantOptions({
      ...NONE,
      keys: { openai: key(true, "gpt-5"), anthropic: key(true), groq: key(true) },
      cloudModels: { openai: [{ id: "gpt-5", name: "GPT-5", description: "d" }], groq: [] },
      defaultModels: { anthropic: "claude-sonnet" },
      ollamaRunning: true,
      ollamaModels: ["llama3.2:latest"],
      installedLocal: ["Llama-3.2-1B-Instruct-Q8_0.gguf"],
    });
    expect(options.filter((o) => o.configured).map((o) => [o.value, o.backend, o.label])).toEqual([
      ["ollama:llama3.2:latest", "ollama:llama3.2:latest", "Ollama: llama3.2"],
      ["openai:gpt-5", "openai", "GPT-5"],
      ["anthropic", "anthropic", "Anthropic model"],
      ["groq", "groq", "Groq"],
      ["Llama-3.2-1B-Instruct-Q8_0.gguf", "llama_run", "Llama-3.2-1B-Instruct-Q8_0"],
    ]);
    const [ollama, openai, anthropic, groq, local] = options.filter((o) => o.configured);
    expect(isCurrentOption(local!, "llama_run", "Llama-3.2-1B-Instruct-Q8_0.gguf")).toBe(true);
    expect(isCurrentOption(local!, "llama_run", "other.gguf")).toBe(false);
    expect(isCurrentOption(openai!, "openai", "gpt-5")).toBe(true);
    expect(isCurrentOption(openai!, "openai", "gpt-4o")).toBe(false);
    expect(isCurrentOption(ollama!, "ollama", "llama3.2:latest")).toBe(true);
    expect(isCurrentOption(anthropic!, "anthropic", null)).toBe(true);
    expect(isCurrentOption(groq!, "groq:llama-3.3", null)).toBe(false);
  });
});
