import { act, fireEvent, render, screen } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import type { PartialAnswers } from "../shell/bridge";
import { flush, handlePartials, memoryHost } from "../test/host";
import { actionItemsForDisplay, appendToNotes, normaliseActionItems, progressText, stripModelStamp, summaryCandidates } from "./notes-summary";
import { NOTES_SAVE_MS } from "./use-notes";
import { tokenFragment } from "./llm-stream";
import { RecordingDetail } from "./recording-detail";

afterEach(() => vi.useRealTimers());

describe("summary files", () => {
  it("looks for the default type, then detailed, quick, action items, then each template's type, once each", () => {
    const templates = [{ summaryType: "template_standup" }, { summaryType: "" }, { summaryType: "quick" }];
    expect(summaryCandidates("template_standup", templates)).toEqual(["template_standup", "detailed", "quick", "action_items"]);
    expect(summaryCandidates(null, templates)).toEqual(["detailed", "quick", "action_items", "template_standup"]);
  });

  it.each([
    ["<!-- ql-summary-model: openai -->\n# Summary\nx", "# Summary\nx", "openai"],
    ["<!--ql-summary-model:ollama:llama3-->\r\nbody", "body", "ollama:llama3"],
    ["<!-- ql-summary-model: -->\nbody", "<!-- ql-summary-model: -->\nbody", null],
    ["# No stamp\n<!-- ql-summary-model: x -->", "# No stamp\n<!-- ql-summary-model: x -->", null],
  ])("strips the model stamp of %j", (text, document, stamp) => expect(stripModelStamp(text)).toEqual({ document, stamp }));

  it("stores an action-items answer as one list line per bullet, and shows a stored one the same way", () => {
    expect(normaliseActionItems("## Action Items\n\n• a • b")).toBe("- a\n- b");
    expect(normaliseActionItems("Action Items\r\nIntro text • first\n• second")).toBe("- first\n- second");
    expect(normaliseActionItems("- already a list")).toBe("- already a list");
    expect(actionItemsForDisplay("# Action Items\nAction Items\n• a • b")).toBe("# Action Items\n- a\n- b");
  });

  it.each([
    [{ stage: "chunking", current: 0, total: 0 }, "Analyzing transcript..."],
    [{ stage: "summarizing", current: 2, total: 5 }, "Summarizing part 2/5..."],
    [{ stage: "summarizing", current: 0, total: 0 }, "Generating summary..."],
    [{ stage: "synthesizing", current: 3, total: 3 }, "Creating final summary..."],
    [{ stage: "idle", current: 0, total: 0 }, "Generating summary..."],
    [{ stage: "waiting", current: 1, total: 0 }, "Waiting for the local model..."],
    [{ stage: "waiting", current: 2, total: 0 }, "Waiting for the local model (2 requests ahead)..."],
    [{ stage: "waiting-transcription", current: 0, total: 0 }, "Waiting for the recording's transcription to finish..."],
  ] as const)("progress %j reads %s", (p, text) => expect(progressText(p)).toBe(text));

  it("adds a chat answer after a blank line, or alone into blank notes", () => {
    expect(appendToNotes("  ", " answer ")).toBe("answer");
    expect(appendToNotes("mine  \n", "answer")).toBe("mine\n\nanswer");
    expect(appendToNotes("mine", "   ")).toBeNull();
  });

  it("takes the stream's fragments of its own request only", () => {
    expect(tokenFragment("plain", "r1")).toBe("plain");
    expect(tokenFragment({ requestId: "r1", token: "mine" }, "r1")).toBe("mine");
    expect(tokenFragment({ request_id: "r2", text: "theirs" }, "r1")).toBeNull();
    expect(tokenFragment({ token: "untagged" }, "r1")).toBe("untagged");
    expect(tokenFragment(7, "r1")).toBeNull();
  });
});

function row(fields: Record<string, unknown> = {}) {
  return asLocalRecording({ id: "rec-1", title: "Weekly sync", created_at: "2026-03-02T09:00:00.000Z", duration: 125, kind: "recording", capture_mode: "audio", transcript: "[mic] hello there", notes: "", tags: [], ...fields })!;
}

function baseHost(handlers: PartialAnswers = {}) {
  const host = memoryHost("dashboard");
  const defaults: PartialAnswers = {
    get_recording: () => row().raw,
    get_recording_audio_path: () => null,
    load_transcript: () => ({}),
    load_recording_transcript_file: () => "",
    load_recording_notes_file: () => "",
    list_recording_folders: () => [],
    get_storage_preferences: () => ({}),
    get_transcription_backend: () => "whisper",
    get_diarization_enabled: () => false,
    is_diarization_available: () => false,
    get_transcription_readiness: () => ({ isReady: true }),
    get_llm_status: () => ({ assistant_ready: true }),
    get_llm_backend: () => "openai",
    load_chat_history: () => ({ messages: [] }),
    get_summarization_backend: () => "openai",
    get_templates: () => [],
    get_default_summary_type: () => "quick",
    list_recording_summary_artifact_types: () => [],
    load_recording_summary_file: () => "",
    load_recording_enhanced_notes_file: () => "",
    update_recording_notes: () => null,
    save_recording_notes_file: () => null,
    ...handlers,
  };
  handlePartials(host, defaults);
  return host;
}

async function open(_host: ReturnType<typeof baseHost>, recording = row()) {
  const view = render(
    <>
      <Toaster />
      <RecordingDetail recording={recording} isLiveRecording={false} onBack={() => {}} onRecordingUpdate={() => {}} />
    </>,
  );
  await act(flush);
  await screen.findByTestId("recording-page");
  await act(flush);
  return view;
}

describe("notes", () => {
  it("saves once, 1000 ms after the last key, into the database and a file headed by the title; a pending edit is saved when the page goes", async () => {
    const host = baseHost();
    const view = await open(host);
    vi.useFakeTimers();
    const field = screen.getByRole("textbox", { name: "Notes" });
    for (const text of ["a", "ab", "abc"]) {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => vi.advanceTimersByTimeAsync(NOTES_SAVE_MS - 1));
    }
    expect(host.calls.filter((c) => c.cmd === "update_recording_notes")).toHaveLength(0);
    expect(screen.getByTestId("status-line").textContent).toContain("Saving…");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(host.calls.filter((c) => c.cmd === "update_recording_notes").map((c) => c.args)).toEqual([{ recordingId: "rec-1", notes: "abc" }]);
    expect(host.calls.filter((c) => c.cmd === "save_recording_notes_file").map((c) => c.args.content)).toEqual(["# Weekly sync\n\nabc"]);
    expect(host.emitted.filter((e) => e.event === "recording-notes-updated").map((e) => e.payload)).toEqual([{ recordingId: "rec-1", notes: "abc" }]);

    fireEvent.change(field, { target: { value: "abc and more" } });
    await act(async () => vi.advanceTimersByTimeAsync(200));
    view.unmount();
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(host.calls.filter((c) => c.cmd === "save_recording_notes_file").map((c) => c.args.content)).toEqual(["# Weekly sync\n\nabc", "# Weekly sync\n\nabc and more"]);
  });

  it("shows a failed save and saves again on the next edit", async () => {
    let fail = true;
    const host = baseHost({ update_recording_notes: () => (fail ? Promise.reject(new Error("database is locked")) : null) });
    await open(host);
    vi.useFakeTimers();
    const field = screen.getByRole("textbox", { name: "Notes" });
    fireEvent.change(field, { target: { value: "draft" } });
    await act(async () => vi.advanceTimersByTimeAsync(NOTES_SAVE_MS));
    expect(screen.getByTestId("notes-save-error").textContent).toBe("Notes not saved: The library is busy with other work. Try again in a moment.");
    fail = false;
    fireEvent.change(field, { target: { value: "draft!" } });
    await act(async () => vi.advanceTimersByTimeAsync(NOTES_SAVE_MS));
    expect(screen.queryByTestId("status-line")).toBeNull();
  });
});

describe("enhanced notes", () => {
  it("keep the text that streamed in for their own request, since the command answers null, and save it as the enhanced notes file", async () => {
    const stream: { deliver(event: string, payload: unknown): void } = { deliver: () => {} };
    const host = baseHost({
      enhance_notes: ({ requestId }) => {
        stream.deliver("llm-token", { requestId: "someone-else", token: "not ours" });
        stream.deliver("llm-token", { requestId, token: "  - better " });
        stream.deliver("llm-token", { requestId, token: "notes  " });
        return null;
      },
      save_recording_enhanced_notes_file: () => null,
    });
    stream.deliver = (event, payload) => host.deliver(event, payload);
    await open(host, row({ notes: "my notes" }));
    fireEvent.click(screen.getByRole("button", { name: "Enhance notes" }));
    for (let i = 0; i < 3; i++) await act(flush);
    expect(host.calls.find((c) => c.cmd === "enhance_notes")!.args).toMatchObject({ recordingId: "rec-1", notes: "my notes" });
    expect(host.calls.filter((c) => c.cmd === "save_recording_enhanced_notes_file").map((c) => c.args)).toEqual([{ recordingId: "rec-1", content: "# Enhanced Notes\n\n- better notes" }]);
  });
});

describe("summary tab", () => {
  it("shows the default type's file without its stamp, with the quality banner of a different model", async () => {
    const host = baseHost({
      get_default_summary_type: () => "quick",
      get_summarization_backend: () => "ql_agent",
      load_recording_summary_file: ({ summaryType }) => (summaryType === "quick" ? "<!-- ql-summary-model: openai -->\n# Quick Summary\n\n- the budget" : summaryType === "detailed" ? "# Detailed" : ""),
    });
    await open(host);
    fireEvent.click(screen.getByRole("tab", { name: "Summary" }));
    expect(screen.getByTestId("summary-document").textContent).toContain("the budget");
    expect(screen.getByTestId("summary-document").textContent).not.toContain("ql-summary-model");
    const banner = screen.getByTestId("summary-quality-banner");
    expect(banner.textContent).toContain("This summary was generated with GPT-5.4. New summaries use Quillory.");
    expect(banner.textContent).toContain("Regenerate to remake it with Quillory.");
    expect(host.calls.filter((c) => c.cmd === "load_recording_summary_file").map((c) => c.args.summaryType)).toEqual(["quick"]);
  });

  it("a quick summary saves the answer under the current model's stamp; another recording's events change nothing", async () => {
    const host = baseHost({ get_summarization_backend: () => "openai", summarize_transcript: () => "  - point one  ", save_recording_summary_file: () => null });
    await open(host);
    fireEvent.click(screen.getByRole("tab", { name: "Summary" }));
    await act(async () => host.deliver("summary-auto-generated", { recording_id: "other" }));
    // quick, detailed, action items and the four built-in templates: nothing more after the other recording's event.
    expect(host.calls.filter((c) => c.cmd === "load_recording_summary_file")).toHaveLength(7);
    fireEvent.click(screen.getByRole("button", { name: "Quick Summary" }));
    await act(flush);
    await act(flush);
    const saved = host.calls.filter((c) => c.cmd === "save_recording_summary_file").map((c) => c.args);
    expect(saved).toEqual([{ recordingId: "rec-1", summaryType: "quick", content: "<!-- ql-summary-model: openai -->\n# Quick Summary\n\n- point one" }]);
    expect(host.calls.find((c) => c.cmd === "summarize_transcript")!.args).toMatchObject({ recordingId: "rec-1", style: "bullets" });
    expect(screen.getByTestId("ai-model-pill").textContent).toContain("GPT-5.4");
  });

  it("says why the summary waits (a recording's transcription, other requests) while its request waits, and no longer once its answer streams", async () => {
    let answer: (value: string) => void = () => {};
    const host = baseHost({ summarize_transcript: () => new Promise((resolve) => (answer = resolve)), save_recording_summary_file: () => null });
    await open(host);
    fireEvent.click(screen.getByRole("tab", { name: "Summary" }));
    fireEvent.click(screen.getByRole("button", { name: "Quick Summary" }));
    await act(flush);
    const requestId = host.calls.find((c) => c.cmd === "summarize_transcript")!.args.requestId;
    await act(async () => host.deliver("llm-waiting", { requestId: "someone-else", ahead: 3 }));
    expect(screen.queryByText(/Waiting for the local model/)).toBeNull();
    await act(async () => host.deliver("llm-waiting", { requestId, ahead: 0, reason: "transcription" }));
    expect(screen.getAllByText("Waiting for the recording's transcription to finish...").length).toBeGreaterThan(0);
    await act(async () => host.deliver("llm-waiting", { requestId, ahead: 1, reason: "queue" }));
    expect(screen.getAllByText("Waiting for the local model...").length).toBeGreaterThan(0);
    await act(async () => host.deliver("llm-token", { requestId, token: "- one" }));
    expect(screen.queryByText(/Waiting for the/)).toBeNull();
    await act(async () => answer("- one"));
    await act(flush);
  });
});
