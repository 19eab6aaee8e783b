import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import type { PartialAnswers } from "../shell/bridge";
import { flush, handlePartials, memoryHost } from "../test/host";
import { linkState, statusButtonText, type UploadView } from "./cloud-link";
import { bestSuggestion, isDuplicate, localEvent, meetingColour, nextMergeCandidate, pickerSections, scoreEvent, type CalendarEvent } from "./meeting-link";
import { RecordingDetail } from "./recording-detail";
import { sharedCallFrom, sharedCallPublicId, sharedCallSuffix } from "./shared-call";

const MIN = 60_000;
const T0 = Date.parse("2026-03-02T09:00:00Z");
const ev = (fields: Partial<CalendarEvent> = {}): CalendarEvent => ({ id: "e1", title: "Sync", startTime: T0, endTime: T0 + 30 * MIN, isAllDay: false, attendees: [], ...fields });

describe("meeting links", () => {
  it.each([
    ["an identical span", ev(), T0, T0 + 30 * MIN, 1, "30 min overlap with this invite"],
    ["an identical short span", ev({ endTime: T0 + 10 * MIN }), T0, T0 + 10 * MIN, 1, "Recording overlaps this invite"],
    ["a 0 s recording inside the event counts as one minute", ev(), T0 + 5 * MIN, T0 + 5 * MIN, 0.62 + 0.23 / 30 + 0.15 + 0.05, "Recording overlaps this invite"],
  ])("%s", (_, event, s, e, score, reason) => {
    expect(scoreEvent(event, s, e).score).toBeCloseTo(score, 6);
    expect(bestSuggestion([event], s, e)?.reason).toBe(reason);
  });

  it("never suggests an event with no overlap 20 minutes away, even with a meeting address", () => {
    const event = ev({ startTime: T0 + 20 * MIN, endTime: T0 + 50 * MIN, meetingUrl: "https://meet.example/x" });
    const { score } = scoreEvent(event, T0, T0 + 15 * MIN);
    expect(score).toBeLessThanOrEqual(0.55 * 0.15 + 0.05 + 0.03);
    expect(bestSuggestion([event], T0, T0 + 15 * MIN)).toBeNull();
  });

  it("keeps the earlier of two equal events, and the same meeting 30 s apart shows only once, under the Quillory calendar", () => {
    const a = ev({ id: "a" });
    expect(bestSuggestion([a, ev({ id: "b" })], T0, T0 + 30 * MIN)?.event.id).toBe("a");
    const hosted = ev({ id: "cloud", meetingUrl: "https://Meet.example/X " });
    const local = ev({ id: "local", startTime: T0 + 30_000, meetingUrl: "https://meet.example/x", title: "Other title" });
    expect(isDuplicate(hosted, local)).toBe(true);
    const sections = pickerSections([hosted], [{ event: local, reason: "Overlaps" }], [ev({ id: "past", title: "Old", startTime: T0 - 86_400_000 })], "");
    expect([sections.hosted.length, sections.local.length, sections.earlier.length]).toEqual([1, 0, 1]);
    expect(pickerSections([hosted], [], [], "zzz").hosted).toHaveLength(0);
  });

  it("reads a local calendar's invite as the picker's event: absent texts left out, attendees by name, else by email", () => {
    const event = localEvent({
      id: "local-1", title: "Sync", startTime: T0, endTime: T0 + 30 * MIN, location: null, notes: null, isAllDay: true,
      calendarName: null, calendarColor: null, meetingUrl: null,
      attendees: [{ name: "Ada", email: "ada@example.com" }, { name: null, email: "bo@example.com" }, { name: null, email: null }],
    });
    expect(event).toEqual({ id: "local-1", title: "Sync", startTime: T0, endTime: T0 + 30 * MIN, isAllDay: false, attendees: [{ name: "Ada" }, { email: "bo@example.com" }] });
    expect(localEvent({ ...event, location: null, notes: null, isAllDay: false, calendarName: "Work", calendarColor: [1, 2, 3], meetingUrl: "https://meet.example/x", attendees: [] })).toMatchObject({ calendarName: "Work", meetingUrl: "https://meet.example/x" });
  });

  it("colours a title by its hash, 1 to 8", () => {
    const colours = ["", "Sync", "Weekly planning", "Ünïcode ✓"].map(meetingColour);
    for (const c of colours) expect(c).toBeGreaterThanOrEqual(1);
    for (const c of colours) expect(c).toBeLessThanOrEqual(8);
    expect(meetingColour("")).toBe(1);
  });

  it("merges with the next later audio recording of the same collection", () => {
    const self = { id: "me", created_at: "2026-03-02T09:00:00Z", folder_id: null };
    const rows = [
      self,
      { id: "screen", created_at: "2026-03-02T09:10:00Z", capture_mode: "screen" },
      { id: "snippet", created_at: "2026-03-02T09:11:00Z", kind: "snippet" },
      { id: "other-folder", created_at: "2026-03-02T09:12:00Z", folder_id: "f" },
      { id: "archived", created_at: "2026-03-02T09:13:00Z", is_archived: true },
      { id: "later", created_at: "2026-03-02T10:00:00Z" },
      { id: "next", created_at: "2026-03-02T09:30:00Z", capture_mode: "audio", kind: "recording" },
      { id: "before", created_at: "2026-03-02T08:00:00Z" },
    ];
    expect(nextMergeCandidate<Record<string, unknown>>(self, rows)?.id).toBe("next");
  });
});

describe("cloud link", () => {
  const view = (link: ReturnType<typeof linkState>, extra: Partial<UploadView> = {}): UploadView => ({ link, starting: false, phase: "idle", progress: 0, sharedCaptureError: false, fallbackToLocal: false, cloudCaptureMode: null, ...extra });
  it.each([
    [{ cloudRecordingId: "42", syncStatus: "SYNCED" }, "uploaded", "42", "Uploaded successfully"],
    [{ cloudRecordingId: "42" }, "processing", null, "Processing in Quillory…"],
    [{ syncStatus: "uploading" }, "uploading", null, "Starting upload…"],
    [{ syncStatus: " Pending " }, "processing", null, "Processing in Quillory…"],
    [{ syncStatus: "aborted", lastError: " disk " }, "failed", null, "Upload failed — Retry"],
    [{ syncStatus: "weird" }, "idle", null, "Upload to Quillory"],
    // Stopped half-way: the row keeps its session for the next Upload.
    [{ cloudRecordingId: "42", source: "upload", syncStatus: "processing", lastError: "Chunk 1 upload request failed" }, "failed", null, "Upload failed — Retry"],
    [{ cloudRecordingId: "42", source: "upload", syncStatus: "uploading", lastError: "The upload stopped before it finished. Upload it again to go on." }, "failed", null, "Upload failed — Retry"],
    [null, "idle", null, "Upload to Quillory"],
  ])("%j is %s", (answer, status, callId, text) => {
    const s = linkState(answer);
    expect(s.status).toBe(status);
    expect(s.uploadedCallId).toBe(callId);
    expect(statusButtonText(view(s))).toBe(text);
  });

  it("a shared capture source asks to check the cloud recording", () => {
    expect(statusButtonText(view(linkState({ cloudRecordingId: "pub-1", source: "canonical_capture", syncStatus: "processing" })))).toBe("Check cloud recording");
    expect(statusButtonText(view(linkState(null), { sharedCaptureError: true, fallbackToLocal: true }))).toBe("Upload preserved recording");
    expect(statusButtonText(view(linkState(null), { starting: true, phase: "uploading", progress: 42.7 }))).toBe("Uploading… 42%");
  });
});

describe("shared call", () => {
  const state = { kind: "shared-capture", localRecordingId: "rec-1", recordingPublicId: " pub-1 ", recordingControlState: "paused" };
  it("follows only the live page's own shared capture", () => {
    expect(sharedCallPublicId(state, true, "rec-1")).toBe("pub-1");
    expect(sharedCallPublicId(state, false, "rec-1")).toBeNull();
    expect(sharedCallPublicId({ ...state, localRecordingId: "other" }, true, "rec-1")).toBeNull();
    expect(sharedCallPublicId({ kind: "local-only", reason: "meeting-ended", localRecordingId: "rec-1", recordingPublicId: "p" }, true, "rec-1")).toBe("p");
  });

  it("a bot status of done in capitals with a trailing space ended successfully", () => {
    const now = Date.parse("2026-03-02T10:00:00Z");
    const answer = (bot: string, completedAt: string | null) => ({ authenticated: true, recording: { publicId: "pub-1", startedAt: "2026-03-02T09:00:00Z", completedAt, status: { bot } } });
    const call = sharedCallFrom(answer("DONE ", "2026-03-02T09:40:00Z"), "pub-1", now)!;
    expect(call.endedSuccessfully).toBe(true);
    expect(sharedCallSuffix(call, state)).toBe(" · Ended");
    expect(sharedCallSuffix(sharedCallFrom(answer("failed", "2026-03-02T09:40:00Z"), "pub-1", now)!, state)).toBe(" · Capture stopped");
    expect(sharedCallSuffix(sharedCallFrom(answer("recording", null), "pub-1", now)!, state)).toBe(" · Paused");
    expect(sharedCallFrom(answer("done", "2026-03-03T00:00:00Z"), "pub-1", now)?.completedAt).toBeNull();
    expect(sharedCallFrom({ ...answer("done", null), authenticated: false }, "pub-1", now)).toBeNull();
  });
});

function row(fields: Record<string, unknown> = {}) {
  return asLocalRecording({ id: "rec-1", title: "Weekly sync", created_at: "2026-03-02T09:00:00.000Z", duration: 125, kind: "recording", capture_mode: "audio", transcript: "[mic] the budget is final", notes: "keep this", tags: [], ...fields })!;
}

async function openPage(handlers: PartialAnswers, storage: Record<string, string> = {}) {
  const host = memoryHost("dashboard");
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  const all: PartialAnswers = {
    get_recording: () => row().raw,
    get_recording_audio_path: () => null,
    load_transcript: () => ({}),
    load_recording_transcript_file: () => "",
    list_recording_folders: () => [],
    get_storage_preferences: () => ({}),
    load_chat_history: () => ({ messages: [] }),
    is_authenticated: () => true,
    get_cloud_recording_link: () => null,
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

const openMenu = (name: string) => fireEvent.pointerDown(screen.getByRole("button", { name }), { button: 0, ctrlKey: false });

describe("upload and Notion on the page", () => {
  it("an upload the core refuses as a shared capture opens 'Upload your saved audio?' and the row then asks to check the cloud recording", async () => {
    const host = await openPage(
      { get_recording_primary_media_path: () => "/data/rec-1/audio.wav", upload_recording: () => Promise.reject(new Error("A shared capture already covers this meeting")) },
      { selected_workspace: "ws-1" },
    );
    openMenu("Upload");
    fireEvent.click(await screen.findByRole("menuitem", { name: /Quillory/ }));
    const dialog = await screen.findByTestId("upload-anyway-dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("Upload your saved audio?");
    expect(screen.getByTestId("upload-status").textContent).toBe("Check cloud recording");
    expect(host.calls.find((c) => c.cmd === "upload_recording")!.args).toEqual({ filePath: "/data/rec-1/audio.wav", workspaceId: "ws-1", title: "Weekly sync", localRecordingId: "rec-1", useStaging: false, useLocal: false });
    host.handle("upload_recording", () => "77");
    host.handlePartial("get_cloud_recording_link", () => ({ cloudRecordingId: "77", syncStatus: "synced", source: "upload" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Upload anyway" }));
    await act(flush);
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "upload_recording").at(-1)!.args.uploadAnyway).toBe(true);
    expect(await screen.findByText("Uploaded successfully to Quillory")).toBeTruthy();
    expect(screen.getByTestId("upload-status").textContent).toBe("Uploaded successfully");
  });

  it("an upload the page did not start shows its progress, then the failure the core left on its row", async () => {
    const host = await openPage({ get_cloud_recording_link: () => ({ cloudRecordingId: "77", syncStatus: "uploading", source: "upload" }) }, { selected_workspace: "ws-1" });
    expect(screen.getByTestId("upload-status").textContent).toBe("Starting upload…");
    act(() => host.deliver("upload-progress", { localRecordingId: "rec-2", progress: 80, chunk: 1, total_chunks: 1 }));
    await act(flush);
    expect(screen.getByTestId("upload-status").textContent).toBe("Starting upload…");
    act(() => host.deliver("upload-progress", { localRecordingId: "rec-1", progress: 40, chunk: 1, total_chunks: 2 }));
    await act(flush);
    expect(screen.getByTestId("upload-status").textContent).toBe("Uploading… 40%");
    host.handlePartial("get_cloud_recording_link", () => ({ cloudRecordingId: "77", syncStatus: "uploading", source: "upload", lastError: "Could not save secure upload recovery data" }));
    act(() => host.deliver("upload-progress", { localRecordingId: "rec-1", progress: 40, chunk: 1, total_chunks: 2 }));
    await act(flush);
    await act(flush);
    const status = screen.getByTestId("upload-status");
    expect(status.textContent).toBe("Upload failed — Retry");
    expect((status as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId("upload-failure").textContent).toBe("Could not save secure upload recovery data");
  });

  it.each([
    ["failed", "Chunk 1 upload failed with status 503 Service Unavailable", "The upload stopped. Quillory has a problem of its own right now. Try again later."],
    // A piece cut off mid-way or left hanging: the row still holds its session.
    ["uploading", "Chunk 1 upload request failed", "The upload stopped. The connection to Quillory broke off. Try again."],
  ])("a failed upload's page says why it failed, in the user's words: %j, %j", async (syncStatus, lastError, words) => {
    await openPage({ get_cloud_recording_link: () => ({ cloudRecordingId: "77", syncStatus, source: "upload", lastError }) }, { selected_workspace: "ws-1" });
    expect(screen.getByTestId("upload-status").textContent).toBe("Upload failed — Retry");
    expect(screen.getByTestId("upload-failure").textContent).toBe(words);
  });

  it.each([
    // Nothing answered yet: the first piece is still with the cloud.
    [null, "Starting upload…"],
    [55, "Uploading… 55%"],
    // The core's figure for 16 MiB of 16 MiB + 1 byte: the last byte unanswered.
    [99.99999237060547, "Uploading… 99%"],
    // The cloud answered the last piece and processes the upload.
    [100, "Upload complete · Processing…"],
  ])("a page opened while an upload's bytes already move asks how far the cloud took them: %s", async (progress, shown) => {
    const host = await openPage(
      {
        get_cloud_recording_link: () => ({ cloudRecordingId: "77", syncStatus: "uploading", source: "upload" }),
        get_upload_progress: () => (progress === null ? null : { localRecordingId: "rec-1", progress, chunk: 1, total_chunks: 2 }),
      },
      { selected_workspace: "ws-1" },
    );
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "get_upload_progress").map((c) => c.args)).toContainEqual({ localRecordingId: "rec-1" });
    expect(screen.getByTestId("upload-status").textContent).toBe(shown);
  });

  it("a page opened while the cloud holds the last piece unanswered says 'Upload complete' only once it answers", async () => {
    // The first of two pieces answered; the second sent and held.
    const host = await openPage(
      {
        get_cloud_recording_link: () => ({ cloudRecordingId: "77", syncStatus: "uploading", source: "upload" }),
        get_upload_progress: () => ({ localRecordingId: "rec-1", progress: 98.4566, chunk: 1, total_chunks: 2 }),
      },
      { selected_workspace: "ws-1" },
    );
    await act(flush);
    expect(screen.getByTestId("upload-status").textContent).toBe("Uploading… 98%");
    act(() => host.deliver("upload-progress", { localRecordingId: "rec-1", progress: 100, chunk: 2, total_chunks: 2 }));
    await act(flush);
    expect(screen.getByTestId("upload-status").textContent).toBe("Upload complete · Processing…");
  });

  it.each([
    ["uploading", "Starting upload…"],
    ["processing", "Processing in Quillory…"],
  ])("a press on the status button while the upload is %s says why it cannot act and starts nothing", async (syncStatus, text) => {
    const host = await openPage({ get_cloud_recording_link: () => ({ cloudRecordingId: "77", syncStatus, source: "upload" }) }, { selected_workspace: "ws-1" });
    const status = screen.getByTestId("upload-status");
    expect(status.textContent).toBe(text);
    expect(status.getAttribute("aria-disabled")).toBe("true");
    expect(status.title).toBe("Quillory is uploading or processing this recording. The link will be available when it is ready.");
    fireEvent.click(status);
    expect(await screen.findByText("Quillory is uploading or processing this recording. The link will be available when it is ready.", { selector: "[data-description]" })).toBeTruthy();
    expect(host.calls.some((c) => c.cmd === "upload_recording" || c.cmd === "get_recording_primary_media_path")).toBe(false);
  });

  it("a press before the core said whether the user is signed in uploads, and never sends a signed-in user to the account settings", async () => {
    // On a loaded machine the credential store answers after the link: the
    // button already reads "Upload to Quillory".
    let signedIn: (v: boolean) => void = () => {};
    const first = new Promise<boolean>((resolve) => (signedIn = resolve));
    let asked = 0;
    const host = await openPage(
      {
        is_authenticated: () => (asked++ === 0 ? first : true),
        get_recording_primary_media_path: () => "/data/rec-1/audio.m4a",
        upload_recording: () => "901",
      },
      { selected_workspace: "ws-1" },
    );
    const status = screen.getByTestId("upload-status");
    expect(status.textContent).toBe("Upload to Quillory");
    expect(status.getAttribute("aria-disabled")).toBeNull();
    fireEvent.click(status);
    await act(flush);
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "upload_recording").map((c) => c.args.localRecordingId)).toEqual(["rec-1"]);
    expect(host.emitted.some((e) => e.event === "open-settings-modal")).toBe(false);
    signedIn(true);
  });

  it("a page showing an upload as done reads its link again when the core says the recording changed", async () => {
    // The cloud was asked again and no longer holds the recording: the core
    // made the link a failed upload and said the recording changed.
    const host = await openPage({ get_cloud_recording_link: () => ({ cloudRecordingId: "77", syncStatus: "synced", source: "upload" }) }, { selected_workspace: "ws-1" });
    expect(screen.getByTestId("upload-status").textContent).toBe("Uploaded successfully");
    const lost = "Quillory no longer holds any of this recording, so its local media were kept. Upload it again.";
    host.handlePartial("get_cloud_recording_link", () => ({ cloudRecordingId: "77", syncStatus: "failed", source: "upload", lastError: lost }));
    act(() => host.deliver("recording-updated", { id: "rec-2" }));
    await act(flush);
    expect(screen.getByTestId("upload-status").textContent).toBe("Uploaded successfully");
    act(() => host.deliver("recording-updated", { id: "rec-1" }));
    await act(flush);
    await act(flush);
    expect(screen.getByTestId("upload-status").textContent).toBe("Upload failed — Retry");
    expect(screen.getByTestId("upload-failure").textContent).toBe(lost);
  });

  it("a Notion push with defaults calls create_notion_page once with the saved destination", async () => {
    const config = { use_default_export: true, default_connection_id: 7, default_parent_page_id: "p1", include_notes: true, include_summary: true, include_transcript: false };
    const host = await openPage({ get_notion_config_status: () => config, create_notion_page: () => ({ page_url: "https://www.notion.so/page-1" }) });
    openMenu("Upload");
    fireEvent.click(await screen.findByRole("menuitem", { name: /Notion/ }));
    await act(flush);
    await act(flush);
    const pushes = host.calls.filter((c) => c.cmd === "create_notion_page");
    expect(pushes).toHaveLength(1);
    expect(pushes[0]!.args).toMatchObject({ connectionId: 7, parentPageId: "p1", title: "Weekly sync" });
    const markdown = pushes[0]!.args.markdown as string;
    expect(markdown).toMatch(/^## Metadata\n\n- Recording ID: `rec-1`/);
    expect(markdown).toContain("## Notes\n\nkeep this");
    expect(markdown).not.toContain("## Transcript");
    expect(await screen.findByText("Pushed to Notion")).toBeTruthy();
    openMenu("Upload");
    expect((await screen.findByRole("menuitem", { name: /Notion/ })).textContent).toContain("Pushed");
  });

  it("a push with defaults but no saved destination says so in the dialog and sends nothing", async () => {
    const config = { use_default_export: true, default_connection_id: null, default_parent_page_id: null, include_notes: true, include_summary: false, include_transcript: false };
    const host = await openPage({
      get_notion_config_status: () => config,
      list_notion_connections: () => [{ id: 7, name: "Team", workspace_name: "Team space", is_active: true }],
      create_notion_page: () => ({ page_url: "https://www.notion.so/page-1" }),
    });
    openMenu("Upload");
    fireEvent.click(await screen.findByRole("menuitem", { name: /Notion/ }));
    const said = await screen.findByTestId("notion-no-defaults");
    expect(said.textContent).toMatch(/^Save a default Notion destination first: choose “Choose destination”/);
    const push = screen.getByRole("button", { name: "Push to Notion" }) as HTMLButtonElement;
    expect(push.disabled).toBe(true);
    fireEvent.click(push);
    await act(flush);
    expect(host.calls.some((c) => c.cmd === "create_notion_page")).toBe(false);
  });

  it("with the Notion switch off there is no Notion entry and no status request", async () => {
    const host = await openPage({}, { notionIntegrationBeta: "false" });
    openMenu("Upload");
    await screen.findByRole("menuitem", { name: /Quillory/ });
    expect(screen.queryByRole("menuitem", { name: /Notion/ })).toBeNull();
    expect(host.calls.some((c) => c.cmd === "get_notion_config_status")).toBe(false);
  });
});
