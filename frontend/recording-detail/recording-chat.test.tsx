import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { Toaster } from "sonner";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { AiChatPanel, clampFloatingHeight, dateLine, withDictation } from "./ai-chat-panel";
import { asLocalRecording } from "../library/recordings/recording-model";
import type { PartialAnswers } from "../shell/bridge";
import { flush, handlePartials, memoryHost } from "../test/host";
import { sidebarWidth } from "./chat-dock";
import { canRetry, withEditedQuestion, type ChatMessage } from "./recording-chat";
import { RecordingDetail } from "./recording-detail";

const m = (role: "user" | "assistant", content: string): ChatMessage => ({ role, content, timestamp: "2026-03-02T09:00:00.000Z" });

describe("conversation rules", () => {
  it("an edited question drops only the answer right after it", () => {
    const list = [m("user", "q1"), m("assistant", "a1"), m("user", "q2"), m("assistant", "a2")];
    expect(withEditedQuestion(list, 0, "new", "now")?.map((x) => x.content)).toEqual(["new", "q2", "a2"]);
    expect(withEditedQuestion(list, 2, "new", "now")?.map((x) => x.content)).toEqual(["q1", "a1", "new"]);
    expect(withEditedQuestion(list, 1, "new", "now")).toBeNull();
    expect(canRetry([m("assistant", "hello"), m("user", "q")], 0)).toBe(false);
    expect(canRetry(list, 3)).toBe(true);
  });

  it.each([
    ["", "hello", "hello"],
    ["typed", "hello", "typed hello"],
    ["typed   \n", "hello", "typed hello"],
  ])("voice input after %j gives %j", (value, reply, text) => expect(withDictation(value, reply)).toBe(text));

  it("sizes: the floating card and the sidebar stay in their ranges", () => {
    expect(clampFloatingHeight(100, 1000)).toBe(220);
    expect(clampFloatingHeight(900, 1000)).toBe(720);
    expect(clampFloatingHeight(900, 200)).toBe(220);
    expect(sidebarWidth(360, 2000, 1000)).toBe(500);
    expect(sidebarWidth(360, -100, 1000)).toBe(340);
    expect(sidebarWidth(360, 100, 500)).toBe(340);
  });

  it("date lines", () => {
    const now = new Date(2026, 2, 2, 12);
    expect(dateLine(new Date(2026, 2, 2, 8).toISOString(), now)).toBe("Today");
    expect(dateLine(new Date(2026, 2, 1, 23).toISOString(), now)).toBe("Yesterday");
    expect(dateLine("nonsense", now)).toBeNull();
  });
});

function row(fields: Record<string, unknown> = {}) {
  return asLocalRecording({ id: "rec-1", title: "Weekly sync", created_at: "2026-03-02T09:00:00.000Z", duration: 125, kind: "recording", capture_mode: "audio", transcript: "[mic] the budget is final", notes: "", tags: [], ...fields })!;
}

async function openPage(handlers: PartialAnswers) {
  const host = memoryHost("dashboard");
  const all: PartialAnswers = {
    get_recording: () => row().raw,
    get_recording_audio_path: () => null,
    load_transcript: () => ({}),
    load_recording_transcript_file: () => "",
    list_recording_folders: () => [],
    get_storage_preferences: () => ({}),
    get_llm_status: () => ({ assistant_ready: true }),
    get_llm_backend: () => "openai",
    get_summarization_backend: () => "openai",
    load_recording_summary_file: () => "",
    load_recording_enhanced_notes_file: () => "",
    save_chat_history: () => null,
    ...handlers,
  };
  handlePartials(host, all);
  render(
    <>
      <Toaster />
      <RecordingDetail recording={row()} isLiveRecording={false} onBack={() => {}} onRecordingUpdate={() => {}} />
    </>,
  );
  await act(flush);
  await screen.findByTestId("recording-page");
  await act(flush);
  return host;
}

describe("chat over a recording", () => {
  it("editing the first question of a two-message conversation replaces both messages", async () => {
    const history = [m("user", "What was decided?"), m("assistant", "Nothing yet.")];
    const host = await openPage({ load_chat_history: () => ({ messages: history }), ask_transcript_question: ({ question }) => `Answer to ${String(question)}` });
    // The ask bar at the bottom of the page opens the chat when its field is focused.
    fireEvent.focus(within(screen.getByTestId("ask-bar")).getByRole("textbox", { name: "Ask anything" }));
    const panel = await screen.findByTestId("ai-chat-panel");
    const first = within(panel).getAllByTestId("chat-message")[0]!;
    fireEvent.click(within(first).getByRole("button", { name: "Edit" }));
    const editor = within(panel).getByRole("textbox", { name: "Edit question" });
    fireEvent.change(editor, { target: { value: "  Who owns the budget?  " } });
    fireEvent.keyDown(editor, { key: "Enter" });
    await act(flush);
    await act(flush);
    expect(within(panel).getAllByTestId("chat-message").map((x) => x.textContent?.slice(0, 30))).toEqual([expect.stringContaining("Who owns the budget?"), expect.stringContaining("Answer to Who owns the budget?")]);
    const saved = host.calls.filter((c) => c.cmd === "save_chat_history").at(-1)!.args.messages as ChatMessage[];
    expect(saved.map((x) => [x.role, x.content])).toEqual([
      ["user", "Who owns the budget?"],
      ["assistant", "Answer to Who owns the budget?"],
    ]);
  });

  it("a missing transcript file falls back to the transcript on screen; other failures show as the answer's error", async () => {
    let failure = "No transcript found for recording rec-1";
    const host = await openPage({
      load_chat_history: () => ({ messages: [] }),
      ask_transcript_question: () => Promise.reject(new Error(failure)),
      live_ask_question: ({ transcript }) => `From memory: ${String(transcript)}`,
    });
    fireEvent.focus(within(screen.getByTestId("ask-bar")).getByRole("textbox", { name: "Ask anything" }));
    const field = within(await screen.findByTestId("ai-chat-panel")).getByRole("textbox", { name: "Ask anything" });
    fireEvent.change(field, { target: { value: "Budget?" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(flush);
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "live_ask_question")!.args).toMatchObject({ transcript: "Speaker 1: the budget is final", question: "Budget?" });
    expect(screen.getByText("From memory: Speaker 1: the budget is final")).toBeTruthy();
    failure = "model is offline";
    fireEvent.change(field, { target: { value: "Again?" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(flush);
    await act(flush);
    expect(screen.getByTestId("chat-streaming").textContent).toBe("Error: model is offline");
    expect(host.calls.filter((c) => c.cmd === "live_ask_question")).toHaveLength(1);
  });
});

function Panel({ onGone }: { onGone?: () => void }) {
  const [value, setValue] = useState("typed  ");
  const [shown, setShown] = useState(true);
  return (
    <>
      <Toaster />
      <button type="button" onClick={() => (setShown(false), onGone?.())}>
        close view
      </button>
      {shown && <AiChatPanel open onOpenChange={() => {}} value={value} onValueChange={setValue} messages={[]} onSubmit={() => {}} />}
      <output data-testid="value">{value}</output>
    </>
  );
}

describe("voice input", () => {
  it("arms the preferred microphone, draws the levels, and appends the words after one space", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("preferred_mic_device", "mic-7");
    host.handle("warm_dictation_arm", () => null);
    host.handle("dictate_for_chat", () => "  and then some  ");
    render(<Panel />);
    fireEvent.click(screen.getByRole("button", { name: "Record voice input" }));
    await act(flush);
    // What the question holds starts at the press, not at a prime still in force.
    expect(host.calls.find((c) => c.cmd === "warm_dictation_arm")!.args).toEqual({ micDeviceId: "mic-7", startAtPress: true });
    await act(async () => host.deliver("dictation-audio-levels", { mic: 0.25 }));
    await act(async () => host.deliver("dictation-audio-levels", { mic: 4 }));
    const bars = [...screen.getByTestId("voice-levels").querySelectorAll("span[style]")].map((b) => (b as HTMLElement).style.height);
    expect(bars).toEqual(["12px", "24px"]);
    fireEvent.click(screen.getByRole("button", { name: "Use dictation" }));
    await act(flush);
    expect(screen.getByTestId("value").textContent).toBe("typed and then some");
  });

  it("closing the view while listening lets the warm microphone go", async () => {
    const host = memoryHost("dashboard");
    host.handle("warm_dictation_arm", () => null);
    host.handle("warm_dictation_cancel", () => null);
    render(<Panel />);
    fireEvent.click(screen.getByRole("button", { name: "Record voice input" }));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "close view" }));
    await act(flush);
    expect(host.calls.map((c) => c.cmd)).toEqual(["warm_dictation_arm", "warm_dictation_cancel"]);
  });

  it("says so when no speech was heard", async () => {
    const host = memoryHost("dashboard");
    host.handle("warm_dictation_arm", () => null);
    host.handle("dictate_for_chat", () => "   ");
    render(<Panel />);
    fireEvent.click(screen.getByRole("button", { name: "Record voice input" }));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Use dictation" }));
    expect(await screen.findByText("No speech detected")).toBeTruthy();
    expect(screen.getByTestId("value").textContent).toBe("typed  ");
  });
});

describe("the composer's AI model picker", () => {
  function modelHost(extra: PartialAnswers = {}) {
    const host = memoryHost("dashboard");
    const handlers: PartialAnswers = {
      get_llm_status: () => ({ assistant_ready: true }),
      get_llm_backend: () => "llama_run",
      get_active_chat_model: () => "llama-3.2-3b-instruct.gguf",
      is_authenticated: () => false,
      check_apple_intelligence_availability: () => ({}),
      get_cloud_api_key_status: () => [],
      get_ollama_status: () => ({ running: false }),
      list_installed_llm_models: () => ["llama-3.2-3b-instruct.gguf"],
      get_available_cloud_models: () => [],
      get_default_cloud_model: () => "",
      ...extra,
    };
    handlePartials(host, handlers);
    return host;
  }
  const panel = (metadata: { backend: string; model: string | null }, loading = false) => (
    <AiChatPanel open onOpenChange={() => {}} value="" onValueChange={() => {}} messages={[]} onSubmit={() => {}} loading={loading} modelMetadata={{ ...metadata, loaded: true, hasContext: true }} />
  );

  it("names the model on a button that opens the choices by provider, what answers now first, set-up ones after a divider", async () => {
    const host = modelHost();
    render(panel({ backend: "llama_run", model: "llama-3.2-3b-instruct.gguf" }));
    const button = screen.getByRole("button", { name: "AI model: Local Llama (Llama 3.2 3B instruct). Open model options." });
    fireEvent.pointerDown(button, { button: 0, ctrlKey: false });
    expect(await screen.findByText("Checking configured models…")).toBeTruthy();
    await act(flush);
    await act(flush);
    const entries = screen.getAllByRole("menuitem").filter((item) => item.dataset.modelValue);
    expect(entries.map((item) => item.getAttribute("aria-label"))).toEqual([
      "llama-3.2-3b-instruct, current model. Runs on-device",
      "Ollama models, needs setup. Start Ollama and install a model",
      "QL Agent, needs setup. Sign in to Quillory",
      "OpenAI models, needs setup. API key needed",
      "Anthropic models, needs setup. API key needed",
      "Groq models, needs setup. API key needed",
    ]);
    // One divider between what answers now and what needs set-up, before the settings entry's own.
    expect(screen.getAllByRole("separator")).toHaveLength(2);
    expect(entries.filter((item) => item.dataset.needsSetup === "true")).toHaveLength(5);
    expect(screen.getByRole("menuitem", { name: "Change AI model in Settings" })).toBeTruthy();
    expect(host.calls.some((c) => c.cmd === "list_installed_llm_models")).toBe(true);
  });

  it("says which model starts an answer, and marks the weakest model \"Lowest\"", () => {
    modelHost();
    render(panel({ backend: "apple_foundation", model: null }, true));
    const button = screen.getByTestId("chat-model");
    expect(button.textContent).toContain("Starting with Apple Intelligence…");
    expect(within(button).getByTestId("model-quality-badge").textContent).toBe("Lowest");
  });

  it("resting on an entry opens its card with the quality meter", async () => {
    modelHost();
    render(panel({ backend: "llama_run", model: "llama-3.2-3b-instruct.gguf" }));
    fireEvent.pointerDown(screen.getByTestId("chat-model"), { button: 0, ctrlKey: false });
    await act(flush);
    await act(flush);
    const local = screen.getAllByRole("menuitem").find((item) => item.dataset.modelValue === "llama-3.2-3b-instruct.gguf")!;
    fireEvent.pointerEnter(local);
    await act(() => new Promise((resolve) => setTimeout(resolve, 260)));
    const card = screen.getByTestId("model-info-card");
    expect(card.textContent).toContain("Balanced — 3 of 7");
  });
});

describe("the question's scope chips", () => {
  const chips = [
    { id: "a", title: "Budget review" },
    { id: "b", title: "Design sync", media: "video" },
    { id: "c", title: "Hiring plan" },
    { id: "d", title: "Budget follow-up" },
  ];
  function Scoped() {
    const [shown, setShown] = useState(chips);
    return <AiChatPanel open onOpenChange={() => {}} value="" onValueChange={() => {}} messages={[]} onSubmit={() => {}} scopeChips={shown} onRemoveChip={(id) => setShown((s) => s.filter((c) => c.id !== id))} />;
  }

  it("shows the first two, counts the rest on \"+n\" whose list searches titles, and removes from either", async () => {
    memoryHost("dashboard");
    render(<Scoped />);
    expect(screen.getAllByTestId("chat-scope-chip").map((c) => c.textContent)).toEqual(["Budget review", "Design sync"]);
    fireEvent.click(screen.getByRole("button", { name: "2 more recordings in this question" }));
    const search = await screen.findByRole("textbox", { name: "Search recordings in this question" });
    fireEvent.change(search, { target: { value: "BUDGET" } });
    expect(screen.queryByText("Hiring plan")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove Budget follow-up from the chat" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove Budget review from the chat" }));
    expect(screen.getAllByTestId("chat-scope-chip").map((c) => c.textContent)).toEqual(["Design sync", "Hiring plan"]);
    expect(screen.queryByRole("button", { name: /more recordings in this question/ })).toBeNull();
  });
});

describe("the closed ask bar", () => {
  function Closed() {
    const [value, setValue] = useState("");
    const [open, setOpen] = useState(false);
    return <AiChatPanel open={open} onOpenChange={setOpen} value={value} onValueChange={setValue} messages={[]} onSubmit={() => {}} inputLabel="Ask about recent recordings" signedIn />;
  }

  it("a first click opens the panel and what is typed next lands in its field", async () => {
    memoryHost("dashboard");
    render(<Closed />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("textbox", { name: "Ask about recent recordings" }));
    await user.keyboard("what was decided");
    expect(screen.getByTestId("ai-chat-panel")).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Ask about recent recordings" }) as HTMLTextAreaElement).value).toBe("what was decided");
  });

  it("turns its suggestion every six seconds while the window has the focus, in a box that holds every label, and a click asks the one on show", () => {
    vi.useFakeTimers();
    try {
      memoryHost("dashboard");
      const asked: string[] = [];
      render(<AiChatPanel open={false} onOpenChange={() => {}} value="" onValueChange={() => {}} messages={[]} onSubmit={(q) => asked.push(q)} signedIn />);
      const shown = () => screen.getByTestId("chat-suggestion");
      const turns: string[] = [];
      for (let i = 0; i < 4; i++) {
        turns.push(shown().getAttribute("aria-label") ?? "");
        // Every label stays in the box, only the one on show visible: the
        // box keeps the width of the longest, and a turn moves nothing.
        expect([...shown().children].map((c) => [c.textContent, c.classList.contains("invisible")])).toEqual(
          ["Catch me up", "Key points", "Suggest a response"].map((label) => [label, label !== turns[i]]),
        );
        act(() => void vi.advanceTimersByTime(5999));
        expect(shown().getAttribute("aria-label")).toBe(turns[i]);
        act(() => void vi.advanceTimersByTime(1));
      }
      expect(turns).toEqual(["Catch me up", "Key points", "Suggest a response", "Catch me up"]);
      // In the background the turn holds; it goes on once the window has the focus again.
      act(() => void window.dispatchEvent(new Event("blur")));
      act(() => void vi.advanceTimersByTime(60_000));
      expect(shown().getAttribute("aria-label")).toBe("Key points");
      act(() => void window.dispatchEvent(new Event("focus")));
      act(() => void vi.advanceTimersByTime(6000));
      expect(shown().getAttribute("aria-label")).toBe("Suggest a response");
      fireEvent.click(shown());
      expect(asked).toEqual(["What should I respond or ask next?"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
