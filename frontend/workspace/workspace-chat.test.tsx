import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { flush, memoryHost } from "../test/host";
import { CloudRecordingWithChat } from "./cloud-recording-chat";
import { WorkspaceChat } from "./workspace-chat";
import { recentChatScope, useChatDrops } from "./workspace-chat-scope";
import { asCloudRecording, mergeRecordings, type RecordingEntry } from "./workspace-model";
import { WorkspaceRecordings, type FilteredView } from "./workspace-recordings";

vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), info: vi.fn() }) }));
afterEach(cleanup);

const cloudOnly = asCloudRecording({ id: "303", publicId: "pub-303", title: "Customer call", displayTs: "2026-12-18T15:00:00Z", completedAt: "2026-12-18T15:25:00Z", durationSeconds: 1500 })!;

function assistant(host: ReturnType<typeof memoryHost>, backend: string) {
  host.handlePartial("get_llm_status", () => ({ assistant_ready: true, assistant_backend: backend, assistant_reason: null }));
  host.handle("get_active_chat_model", () => "a-model");
}

describe("the chat on a cloud recording's page", () => {
  it("gives the user's own assistant the recording's transcript, speakers counted from 1, and shows the streamed answer", async () => {
    const host = memoryHost("dashboard");
    assistant(host, "llama_run");
    host.handlePartial("get_quillory_recording_detail", () => ({ authenticated: true, recording: { id: "303", publicId: "pub-303", title: "Customer call" } }));
    host.handlePartial("get_quillory_recording_transcript", () => ({ authenticated: true, entries: [{ speaker: 0, text: "Pricing is too high.", startSec: 1 }, { speaker: 1, text: " We can discount. ", startSec: 4 }, { speaker: 0, text: "  " }] }));
    host.handlePartial("live_ask_question", (args) => {
      host.deliver(`local-recordings-llm-token-${String(args.requestId)}`, "They agreed ");
      host.deliver(`local-recordings-llm-token-${String(args.requestId)}`, "on a discount.");
      return "They agreed on a discount.";
    });
    render(<CloudRecordingWithChat listed={cloudOnly} cloudIds={["303"]} cloudState="fresh" device="PC" onBack={() => {}} />);
    await act(flush);
    const field = screen.getByRole("textbox", { name: "Ask about Customer call" });
    fireEvent.change(field, { target: { value: "What was decided?" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("They agreed on a discount.")).toBeTruthy());
    const asked = host.calls.find((c) => c.cmd === "live_ask_question")!;
    expect(asked.args).toMatchObject({ transcript: "Speaker 1: Pricing is too high.\nSpeaker 2: We can discount.", question: "What was decided?" });
    // Asked once: the second question reads the transcript it already has.
    fireEvent.change(screen.getByRole("textbox", { name: "Ask about Customer call" }), { target: { value: "And then?" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Ask about Customer call" }), { key: "Enter" });
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "live_ask_question")).toHaveLength(2));
    expect(host.calls.filter((c) => c.cmd === "get_quillory_recording_transcript")).toHaveLength(1);
  });

  it("asks the cloud agent about the recording by its id, with the page's own suggestions", async () => {
    const host = memoryHost("dashboard");
    assistant(host, "ql_agent");
    host.handlePartial("get_quillory_recording_detail", () => ({ authenticated: true, recording: { id: "303", publicId: "pub-303", title: "Customer call" } }));
    host.handlePartial("ask_quillory_workspace", () => ({ authenticated: true, success: true, text: "A discount.", chatGeneratedId: "g1" }));
    render(<CloudRecordingWithChat listed={cloudOnly} cloudIds={["303"]} cloudState="fresh" device="PC" onBack={() => {}} />);
    await act(flush);
    fireEvent.focus(screen.getByRole("textbox", { name: "Ask about Customer call" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Ask about Customer call" }), { target: { value: "Decided?" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Ask about Customer call" }), { key: "Enter" });
    await waitFor(() => expect(screen.getByText("A discount.")).toBeTruthy());
    const request = host.calls.find((c) => c.cmd === "ask_quillory_workspace")!.args.request as { scope: unknown };
    expect(request.scope).toEqual({ recordingIds: ["303"], folderIds: [] });
    expect(host.calls.some((c) => c.cmd === "get_quillory_recording_transcript")).toBe(false);
  });
});

// The browser's wiring in small: the Recent list, its "Ask", and the chat.
function Browser({ entries }: { entries: RecordingEntry[] }) {
  const [view, setView] = useState<FilteredView | null>(null);
  const drops = useChatDrops("recent");
  const scope = drops.entries.length ? ({ kind: "dropped", entries: drops.entries } as const) : recentChatScope(view, "", entries);
  return (
    <WorkspaceChat scope={scope} scopeKey={`recent|${drops.scopeKey}`} cloudState="fresh" device="PC" hasContext={false} openSignal={drops.openSignal} dropCandidates={entries} onAskEntries={drops.ask} onRemoveEntry={drops.remove} onScopeCleared={drops.end}>
      <WorkspaceRecordings entries={entries} scope="recent" onAsk={drops.ask} onFilteredChange={setView} />
    </WorkspaceChat>
  );
}

describe("'Ask' on a row", () => {
  const local = asLocalRecording({ id: "here", title: "Stand-up", created_at: "2026-12-20T10:00:00Z", visited_at: "2026-12-20T10:00:00Z", duration: 60 })!;
  const entries = mergeRecordings([local], [cloudOnly], []);

  it("opens the chat on that recording alone, and removing its chip returns the chat to the list", async () => {
    const host = memoryHost("dashboard");
    assistant(host, "ql_agent");
    render(<Browser entries={entries} />);
    await act(flush);
    expect(screen.getByRole("textbox", { name: "Ask about recent recordings" })).toBeTruthy();
    const row = screen.getByText("Customer call").closest("li")!;
    fireEvent.click(within(row).getByRole("button", { name: "Ask" }));
    const panel = await screen.findByTestId("ai-chat-panel");
    expect(within(panel).getByText("Searching: 1 selected recording")).toBeTruthy();
    const chips = screen.getByRole("list", { name: "Recordings in the chat" });
    expect(within(chips).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["Customer call"]);
    fireEvent.click(within(chips).getByRole("button", { name: "Remove Customer call from the chat" }));
    await waitFor(() => expect(screen.queryByRole("list", { name: "Recordings in the chat" })).toBeNull());
    expect(screen.getByRole("textbox", { name: "Ask about recent recordings" })).toBeTruthy();
  });

  it("asks the cloud agent about the chosen row only", async () => {
    const host = memoryHost("dashboard");
    assistant(host, "ql_agent");
    host.handlePartial("ask_quillory_workspace", () => ({ authenticated: true, success: true, text: "Only the call.", chatGeneratedId: "g2" }));
    render(<Browser entries={entries} />);
    await act(flush);
    fireEvent.click(within(screen.getByText("Customer call").closest("li")!).getByRole("button", { name: "Ask" }));
    const field = await screen.findByRole("textbox", { name: "Ask about 1 selected recording" });
    fireEvent.change(field, { target: { value: "Decided?" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("Only the call.")).toBeTruthy());
    expect(host.calls.some((c) => c.cmd === "list_quillory_recordings")).toBe(false);
    expect((host.calls.find((c) => c.cmd === "ask_quillory_workspace")!.args.request as { scope: unknown }).scope).toEqual({ recordingIds: ["303"], folderIds: [] });
  });
});
