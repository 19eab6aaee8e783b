import { act, fireEvent, render, screen } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import type { MemoryTransport } from "../../shell/bridge";
import { flush, handlePartialValues, memoryHost, type PartialValues } from "../../test/host";
import { cleanerChoices, dictationEngineChoices, hotkeyChoices, shownFinalizeMode } from "./dictation-options";
import { DictationSettings } from "./dictation-settings";

function core(over: PartialValues = {}): MemoryTransport {
  const host = memoryHost("dashboard");
  const values: PartialValues = {
    get_dictation_hotkey_enabled: true,
    get_dictation_hotkey: "right_option",
    get_snippet_cleaner_backend: "llama_run",
    get_snippet_cleaner_model: null,
    get_snippet_cleaner_instructions: "Keep my wording.",
    list_installed_llm_models: ["tinyllama-1.1b-chat-v1.0.Q4_K_M.gguf"],
    has_cloud_api_key: false,
    get_available_cloud_models: [],
    get_effective_dictation_stt_backend: "whisper",
    get_dictation_stt_backend: "",
    is_authenticated: false,
    ...over,
  };
  handlePartialValues(host, values);
  host.handle("set_snippet_cleaner_instructions", () => null);
  host.handle("set_snippet_cleaner_backend", () => null);
  return host;
}

async function mount() {
  render(
    <AppProvider>
      <DictationSettings />
      <Toaster />
    </AppProvider>,
  );
  for (let i = 0; i < 8; i++) await act(flush);
}

afterEach(() => vi.useRealTimers());

const saves = (host: MemoryTransport) => host.calls.filter((c) => c.cmd === "set_snippet_cleaner_instructions").map((c) => c.args);

describe("the snippet cleaner's instructions", () => {
  it("save once 700 ms after the last key, trimmed, and not at all when typed back to the saved text", async () => {
    const host = core();
    await mount();
    vi.useFakeTimers();
    const box = screen.getByRole("textbox", { name: "Custom Instructions (Optional)" });
    expect((box as HTMLTextAreaElement).value).toBe("Keep my wording.");
    expect(screen.getByTestId("instructions-status").textContent).toBe("Auto-saves after edits");

    fireEvent.change(box, { target: { value: "Keep my wording. " } });
    fireEvent.change(box, { target: { value: "Keep my wording. F" } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    fireEvent.change(box, { target: { value: "Keep my wording. Fix " } });
    expect(screen.getByTestId("instructions-status").textContent).toBe("Saving automatically...");
    await act(() => vi.advanceTimersByTimeAsync(699));
    expect(saves(host)).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(saves(host)).toEqual([{ instructions: "Keep my wording. Fix" }]);
    expect(screen.getByTestId("instructions-status").textContent).toBe("Saved automatically");
    expect(screen.getByText("21/1200")).toBeTruthy();

    // Typed away and back to what was saved: nothing more is sent.
    fireEvent.change(box, { target: { value: "Keep my wording. Fi" } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    fireEvent.change(box, { target: { value: "Keep my wording. Fix" } });
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(saves(host)).toHaveLength(1);

    // Emptied: null.
    fireEvent.change(box, { target: { value: "   " } });
    await act(() => vi.advanceTimersByTimeAsync(700));
    expect(saves(host)).toEqual([{ instructions: "Keep my wording. Fix" }, { instructions: null }]);
  });

  it("the first render sends nothing", async () => {
    const host = core();
    await mount();
    vi.useFakeTimers();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(saves(host)).toEqual([]);
  });
});

describe("the Dictation & Snippets tab", () => {
  it("signed in with a cleaner never chosen, it switches the cleaner to Quillory", async () => {
    const host = core({ is_authenticated: true, get_quillory_environment: { workspaceId: "ws-1" }, is_snippet_cleaner_backend_explicit: false });
    await mount();
    expect(host.calls.filter((c) => c.cmd === "set_snippet_cleaner_backend").map((c) => c.args)).toEqual([{ backend: "ql_agent" }]);
    expect(screen.getByRole("button", { name: "Snippet Cleaner" }).textContent).toContain("Quillory");
  });

  it("on Linux: Meta and Ctrl+V, the local cleaner's model row, and the instant-dictation row live under the floating bar", async () => {
    core();
    await mount();
    expect(document.querySelector('[data-setting-id="dictation-auto-paste"]')!.textContent).toContain("Uses Ctrl+V after copying");
    // The floating bar's hot-key dictates on the instant microphone: the
    // switch applies, and no text speaks of the notch bar.
    const instant = document.querySelector('[data-setting-id="instant-dictation"]')!;
    expect(instant.getAttribute("aria-disabled")).not.toBe("true");
    expect(instant.textContent).not.toMatch(/notch/i);
    expect(screen.getByRole("button", { name: "Snippet Cleaner model" }).textContent).toContain("TinyLlama 1.1B");
    expect(screen.getByRole("button", { name: "Finalize mode" }).textContent).toBe("Wait for cleanup");
    expect(localStorage.getItem("dictation_auto_paste")).toBe("true");
  });

  it("engine lists by platform, sign-in, keys and window style", () => {
    const linux = dictationEngineChoices({ platform: "linux", signedIn: true, notch: false, keys: { openai: true, groq: false, deepgram: true } });
    expect(linux.some((e) => e.value === "apple_speech")).toBe(false);
    const enabled = (v: string) => linux.find((e) => e.value === v)?.enabled;
    expect([enabled("ql_transcription"), enabled("ql_transcription:gpt-live-transcribe"), enabled("deepgram"), enabled("openai:gpt-4o-transcribe"), enabled("groq")]).toEqual([true, false, false, true, false]);
    expect(linux.filter((e) => e.value.startsWith("ql_transcription:"))).toHaveLength(5);
    expect(linux.filter((e) => e.value.startsWith("openai:")).map((e) => e.value)).toEqual(["openai:gpt-transcribe", "openai:gpt-4o-transcribe", "openai:gpt-4o-mini-transcribe"]);
    expect(dictationEngineChoices({ platform: "macos", signedIn: false, notch: true, keys: { openai: false, groq: false, deepgram: false } }).map((e) => e.value)).toContain("apple_speech");
    expect(hotkeyChoices("linux").find((k) => k.value === "command")!.label).toBe("Meta");
    expect(hotkeyChoices("windows").find((k) => k.value === "command")!.label).toBe("Windows");
    expect(cleanerChoices({ platform: "linux", signedIn: false, localModels: [], appleLanguageModels: true, keys: { openai: false, anthropic: false, groq: true } }).map((c) => [c.value, c.available])).toEqual([
      ["ql_agent", false],
      ["llama_run", false],
      ["openai", false],
      ["anthropic", false],
      ["groq", true],
    ]);
    // A running Ollama with models is offered, as the summary engines offer it.
    expect(cleanerChoices({ platform: "linux", signedIn: false, localModels: [], ollamaModels: ["llama3.2"], appleLanguageModels: false, keys: { openai: false, anthropic: false, groq: false } }).map((c) => [c.value, c.available])).toEqual([
      ["ql_agent", false],
      ["llama_run", false],
      ["ollama", true],
      ["openai", false],
      ["anthropic", false],
      ["groq", false],
    ]);
  });

  it.each([
    [null, "ql_transcription:gpt-live-transcribe", "fast"],
    [null, "deepgram", "fast"],
    [null, "whisper", "blocking"],
    ["odd", null, "blocking"],
    ["raw", "deepgram", "raw"],
  ] as const)("stored finalize mode %s with engine %s shows %s", (stored, engine, shown) => {
    expect(shownFinalizeMode(stored, engine)).toBe(shown);
  });
});
