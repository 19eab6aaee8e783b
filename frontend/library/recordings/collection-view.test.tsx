import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { addCandidates, truncationLine } from "./collection-add-dialog";
import { CallRecordingsView } from "./call-recordings-view";
import { rowActionSet } from "./recording-row";
import { propertyToggles } from "./display-menu";
import { LiveRecordingBadge, liveBadgeLook } from "./live-badge";
import { cancelRecordingDrag, registerDropTarget } from "./recording-drag";
import type { RecordingDragPayload } from "../../workspace/drag-data";
import { asLocalRecording, diagnosticsMarkRed, type LocalRecording } from "./recording-model";

const NOW = new Date(2026, 2, 4, 15);
const at = (d: number, h = 12) => new Date(2026, 2, d, h).toISOString();
const team = { id: "team", name: "Team", folderName: "team", isDefault: false };

function collectionHost(rows: Record<string, unknown>[], folders = [team]) {
  const host = memoryHost("dashboard");
  host.handlePartial("list_recordings_in_folder", () => rows);
  host.handlePartial("list_recordings_in_main_folder", () => rows);
  host.handlePartial("list_recordings_by_date_range", () => rows);
  host.handlePartial("list_recording_folders", () => folders);
  host.handlePartial("get_storage_preferences", () => ({ storageRoot: "/data/rec" }));
  host.handle("get_current_recording_id", () => null);
  host.handle("list_cloud_recording_links", () => []);
  host.handle("search_all_recordings", () => []);
  host.handlePartial("move_recording_to_folder", () => ({}));
  host.handle("update_recording_folder", () => []);
  return host;
}

async function mountCollection(folderId: string, host = collectionHost([{ id: "a", title: "Alpha", created_at: at(4), folder_id: "team" }])) {
  render(
    <>
      <CallRecordingsView mode="call" folderId={folderId} onOpenRecording={() => {}} now={() => NOW} />
      <Toaster />
    </>,
  );
  await act(flush);
  return host;
}

describe("small rules of the list", () => {
  it.each([
    ["recording", null, "Recording", "recording", "Recording in progress"],
    ["idle", null, "Recording", "recording", "Recording in progress"],
    ["pausing", null, "Pausing", "paused", "Pausing."],
    ["partial", null, "Partially paused", "paused", "Partially paused."],
    ["uncertain", "Microphone lost", "Check recording", "paused", "Microphone lost"],
    ["paused", null, "Paused", "paused", "Paused."],
  ] as const)("the live badge in state %s", (state, message, text, tone, tooltip) => expect(liveBadgeLook(state, message)).toEqual({ text, tone, tooltip }));

  it("the live badge's dot blinks on the second's beat with no running animation, and stays lit while paused", () => {
    vi.useFakeTimers();
    // Shown 400 ms into a second: the dot changes when the clock's second
    // turns, with the running times beside it, not a second after it mounted.
    vi.setSystemTime(NOW.getTime() + 400);
    try {
      const { rerender } = render(<LiveRecordingBadge state="recording" message={null} />);
      const dot = () => screen.getByTestId("live-badge-dot");
      expect(dot().getAttribute("data-dim")).toBeNull();
      expect(dot().className).not.toMatch(/animate-/);
      act(() => void vi.advanceTimersByTime(599));
      expect(dot().getAttribute("data-dim")).toBeNull();
      act(() => void vi.advanceTimersByTime(10));
      expect(dot().getAttribute("data-dim")).toBe("true");
      act(() => void vi.advanceTimersByTime(1000));
      expect(dot().getAttribute("data-dim")).toBeNull();
      act(() => void vi.advanceTimersByTime(1000));
      rerender(<LiveRecordingBadge state="paused" message={null} />);
      expect(dot().getAttribute("data-dim")).toBeNull();
      act(() => void vi.advanceTimersByTime(5000));
      expect(dot().getAttribute("data-dim")).toBeNull();
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["call", false, { play: true, ask: true, unarchive: false, diagnostics: false }],
    ["screen", false, { play: false, ask: true, unarchive: false, diagnostics: false }],
    ["call", true, { play: false, ask: true, unarchive: true, diagnostics: false }],
    ["snippet", false, { play: true, ask: true, unarchive: false, diagnostics: true }],
  ] as const)("row actions in %s mode (archive %s)", (mode, archive, set) => expect(rowActionSet(mode, archive)).toEqual(set));

  it.each([
    [{ status: "failed", occurredAt: at(4) }, true],
    [{ status: "processing", occurredAt: new Date(NOW.getTime() - 89_000).toISOString() }, false],
    [{ status: "processing", occurredAt: new Date(NOW.getTime() - 90_000).toISOString() }, true],
    [{ status: "processing", occurredAt: "garbage" }, true],
    [{ status: "succeeded", occurredAt: "" }, false],
  ])("the diagnostics mark for %j", (outcome, red) => expect(diagnosticsMarkRed(outcome, NOW)).toBe(red));

  it("shows the properties of a mode", () => {
    expect(propertyToggles("snippet").map((p) => p.label)).toEqual(["Text", "Tags", "Created at"]);
    expect(propertyToggles("call").map((p) => p.label)).toEqual(["Meeting", "Tags", "Created at", "Speakers"]);
  });

  it("offers recordings that are not archived and not already in the Collection", () => {
    const rows = [
      { id: "in", folder_id: "team" },
      { id: "free" },
      { id: "old", is_archived: true },
      { id: "elsewhere", folder_id: "sales" },
    ].map((r) => asLocalRecording(r)!) as LocalRecording[];
    expect(addCandidates(rows, { id: "team", name: "Team", description: "", folderName: "team", isDefault: false }).map((r) => r.id)).toEqual(["free", "elsewhere"]);
    expect(addCandidates(rows, { id: "__main_recordings__", name: "Recordings", description: "", folderName: "recordings", isDefault: true }).map((r) => r.id)).toEqual(["in", "elsewhere"]);
    expect(truncationLine(100)).toBeNull();
    expect(truncationLine(250)).toBe("Showing the first 100 of 250 — search to narrow them down.");
  });
});

describe("a Collection in the list", () => {
  it("has its top bar, a title that renames it in place and no Default pill unless default", async () => {
    const host = await mountCollection("team");
    await waitFor(() => expect(screen.getByTestId("collection-top-bar")).toBeTruthy());
    expect(screen.queryByTestId("default-pill")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    await act(flush);
    expect(host.emitted.at(-1)).toEqual({ event: "edit-local-collection-requested", payload: { folderId: "team" } });

    fireEvent.click(screen.getByRole("button", { name: "Team. Click to edit" }));
    const field = screen.getByRole("textbox", { name: "Collection name" });
    fireEvent.change(field, { target: { value: "Team A" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByRole("button", { name: "Team A. Click to edit" })).toBeTruthy();
    await waitFor(() => expect(host.calls.find((c) => c.cmd === "update_recording_folder")?.args).toEqual({ folderId: "team", input: { name: "Team A" } }));

    // A refused rename puts the name back.
    host.handle("update_recording_folder", () => {
      throw new Error("taken");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Team A. Click to edit" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Collection name" }), { target: { value: "Other" } });
    fireEvent.blur(screen.getByRole("textbox", { name: "Collection name" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Team A. Click to edit" })).toBeTruthy());
    // Escape restores without a call.
    const calls = host.calls.length;
    fireEvent.click(screen.getByRole("button", { name: "Team A. Click to edit" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Collection name" }), { target: { value: "Nope" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Collection name" }), { key: "Escape" });
    expect(screen.getByRole("button", { name: "Team A. Click to edit" })).toBeTruthy();
    expect(host.calls.length).toBe(calls);
  });

  it("shows \"Recordings\" as Call Recordings with the Default pill, and its More menu without \"Use for new recordings\"", async () => {
    await mountCollection("__main_recordings__");
    await waitFor(() => expect(screen.getByTestId("default-pill")).toBeTruthy());
    expect(screen.getByRole("heading", { name: "Call Recordings" })).toBeTruthy();
    fireEvent.pointerDown(screen.getByRole("button", { name: "More actions" }), { button: 0, pointerType: "mouse" });
    expect(await screen.findByRole("menuitem", { name: /Copy folder path/ })).toBeTruthy();
    expect(screen.getByRole("menuitem", { name: /Open in file manager/ })).toBeTruthy();
    expect(screen.queryByRole("menuitem", { name: /Use for new recordings/ })).toBeNull();
  });

  it("offers a non-default Collection for new recordings and names the current default", async () => {
    const host = collectionHost([], [team]);
    host.handle("set_default_recording_folder", () => []);
    await mountCollection("team", host);
    fireEvent.pointerDown(await screen.findByRole("button", { name: "More actions" }), { button: 0, pointerType: "mouse" });
    const item = await screen.findByRole("menuitem", { name: /Use for new recordings/ });
    expect(item.textContent).toContain("Current default collection: Recordings");
    fireEvent.click(item);
    await waitFor(() => expect(host.calls.find((c) => c.cmd === "set_default_recording_folder")?.args).toEqual({ folderId: "team" }));
    await waitFor(() => expect(host.emitted.map((e) => e.event)).toContain("recording-folders-changed"));
  });

  it("opens a Collection's folder by naming the Collection to the core, and says why when the core cannot", async () => {
    const host = collectionHost([], [team]);
    let refusal: string | null = null;
    host.handle("reveal_local_collection_folder", () => {
      if (refusal) throw new Error(refusal);
      return null;
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await mountCollection("team", host);
    const open = async () => {
      fireEvent.pointerDown(await screen.findByRole("button", { name: "More actions" }), { button: 0, pointerType: "mouse" });
      fireEvent.click(await screen.findByRole("menuitem", { name: /Open in file manager/ }));
      await act(flush);
    };
    await open();
    expect(host.calls.filter((c) => c.cmd === "reveal_local_collection_folder").map((c) => c.args)).toEqual([{ folderId: "team" }]);
    expect(screen.queryByText("Couldn't open the folder")).toBeNull();

    refusal = "The folder of Team is missing. It may have been moved or deleted.";
    await open();
    expect(await screen.findByText("Couldn't open the folder")).toBeTruthy();
    expect(screen.getByText(refusal)).toBeTruthy();
  });

  it("adds the ticked recordings through \"Add recordings\" and reloads", async () => {
    const rows = [
      { id: "a", title: "Alpha", created_at: at(4), folder_id: "team" },
      { id: "b", title: "Beta", created_at: at(4), folder_id: null },
      { id: "c", title: "Gamma", created_at: at(3), folder_id: null, is_archived: true },
    ];
    const host = await mountCollection("team", collectionHost(rows));
    fireEvent.click(await screen.findByRole("button", { name: "Add recordings" }));
    const dialog = await screen.findByRole("dialog", { name: "Add recordings" });
    await waitFor(() => expect(within(dialog).getAllByRole("checkbox").map((c) => c.textContent)).toEqual([expect.stringContaining("Beta")]));
    expect(within(dialog).getByText(/This device/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("checkbox"));
    fireEvent.click(within(dialog).getByRole("button", { name: /^Add/ }));
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "move_recording_to_folder").map((c) => c.args)).toEqual([{ recordingId: "b", folderId: "team" }]));
    await waitFor(() => expect(host.emitted.at(-1)).toEqual({ event: "recording-updated", payload: {} }));
  });
});

describe("acting on rows", () => {
  it("asks about a row, opens a snippet's diagnostics with the red mark, and drags a selection of three together", async () => {
    const host = memoryHost("dashboard");
    const failed = JSON.stringify({ dictationOutcome: { status: "failed", stage: "transcribe", message: "no audio" } });
    host.handlePartial("list_snippets_by_date_range", () => [
      { id: "s1", title: "One", kind: "snippet", created_at: at(4, 12), auto_trigger_debug: failed },
      { id: "s2", title: "Two", kind: "snippet", created_at: at(4, 11) },
      { id: "s3", title: "Three", kind: "snippet", created_at: at(4, 10) },
    ]);
    host.handle("get_current_recording_id", () => null);
    host.handle("list_cloud_recording_links", () => []);
    host.handle("list_recording_folders", () => []);
    const asked: string[] = [];
    const diagnosed: string[] = [];
    render(<CallRecordingsView mode="snippet" onOpenRecording={() => {}} onAskRecording={(id) => asked.push(id)} onOpenDiagnostics={(id) => diagnosed.push(id)} now={() => NOW} />);
    await act(flush);
    const row = (id: string) => document.querySelector(`[data-recording-id="${id}"]`) as HTMLElement;
    await waitFor(() => expect(row("s3")).toBeTruthy());
    fireEvent.click(within(row("s2")).getByRole("button", { name: "Ask AI" }));
    const diag = within(row("s1")).getByRole("button", { name: "Why did this snippet exist?" });
    expect(diag.hasAttribute("data-red")).toBe(true);
    expect(within(row("s2")).getByRole("button", { name: "Why did this snippet exist?" }).hasAttribute("data-red")).toBe(false);
    fireEvent.click(diag);
    expect([asked, diagnosed]).toEqual([["s2"], ["s1"]]);

    for (const id of ["s1", "s2", "s3"]) fireEvent.click(within(row(id)).getByRole("checkbox"));
    const dropped: RecordingDragPayload[] = [];
    const target = document.createElement("div");
    document.body.appendChild(target);
    const release = registerDropTarget(target, { onDrop: (p) => dropped.push(p) });
    document.elementFromPoint = vi.fn(() => target);
    const title = within(row("s2")).getByText("Two");
    fireEvent.pointerDown(title, { button: 0, isPrimary: true, pointerId: 1, pointerType: "mouse", clientX: 10, clientY: 10 });
    const move = (type: string, x: number) => {
      const e = new MouseEvent(type, { clientX: x, clientY: 10, bubbles: true });
      Object.defineProperty(e, "pointerId", { value: 1 });
      window.dispatchEvent(e);
    };
    move("pointermove", 40);
    expect(document.querySelector('[data-testid="recording-drag-count"]')?.textContent).toBe("3");
    move("pointerup", 40);
    expect(dropped[0].selectionCount).toBe(3);
    expect(dropped[0].selection?.local.map((l) => l.recordingId)).toEqual(["s1", "s2", "s3"]);
    release();
    cancelRecordingDrag();
    target.remove();
  });
});
