import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { flush, memoryHost } from "../test/host";
import { cloudPageRecord, transcriptSegments } from "./cloud-recording-detail";
import { CloudRecordingPage, createdAtText } from "./cloud-recording-page";
import { CloudRecordingView } from "./cloud-recording-view";
import { CloudMediaCard, mediaDurationText, skipTo } from "./media-card";
import { asCloudRecording, type RecordingEntry } from "./workspace-model";
import { WorkspaceRecordings } from "./workspace-recordings";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

describe("the duration text", () => {
  it.each([
    [3725, "1h 2m"],
    [3600, "1h 0m"],
    [59.6, "60 sec"],
    [59.4, "59 sec"],
    [60, "1 min"],
    [125, "2 min"],
    [0, ""],
    [-5, ""],
    [null, ""],
  ])("%s seconds read %j", (s, text) => expect(mediaDurationText(s)).toBe(text));
});

describe("the cloud media card", () => {
  it("cycles the rate 1, 1.5, 2 and back to 1, and 'Back 10s' stops at the start", () => {
    render(<CloudMediaCard playUrl="https://media.example/a.m4a" playIsAudio recorded />);
    const rate = screen.getByRole("button", { name: "Playback rate" });
    const seen = [rate.textContent];
    for (let i = 0; i < 3; i++) {
      fireEvent.click(rate);
      seen.push(rate.textContent);
    }
    expect(seen).toEqual(["1x", "1.5x", "2x", "1x"]);
    expect(skipTo(5, -10, 60)).toBe(0);
    expect(skipTo(55, 10, 60)).toBe(60);
  });

  it.each([
    ["signed out", { signedOut: true }, "This recording has cloud videoin Quillory"],
    ["a recording bot", { activity: "recording" }, "Recording now"],
    ["a waiting bot", { activity: "waiting" }, "The bot is in the call and is waiting to record."],
    ["a joining bot", { activity: "admitting" }, "Bot joining"],
    ["an uploaded local backup", { localBackupUploaded: true, mediaKind: "audio" as const }, "Your local audio backup is uploaded. The separate cloud audio capture is not available yet."],
    ["exhausted while linked", { exhausted: true, linked: true }, "Your video is taking longer than usual to process. Your local recording is still available."],
    ["exhausted, never linked", { exhausted: true }, "Quillory's cloud video capture did not finish linking. Your local audio and transcript are still available."],
    ["linked and processing", { linked: true }, "Processing your video in Quillory…"],
    ["still looking", {}, "Checking Quillory for the cloud video capture…"],
  ])("%s", (_, props, text) => {
    render(<CloudMediaCard {...props} />);
    expect(screen.getByTestId("cloud-media-card").textContent).toContain(text);
  });

  it("shows the parts line only for more than one part, and a click selects a part", () => {
    const select = vi.fn();
    const { rerender } = render(<CloudMediaCard playUrl="https://m/1.mp4" recorded parts={[{ partNumber: 1 }]} />);
    expect(screen.queryByText(/Recorded in/)).toBeNull();
    rerender(<CloudMediaCard playUrl="https://m/1.mp4" recorded parts={[{ partNumber: 1 }, { partNumber: 2 }]} activePartIndex={0} onSelectPart={select} />);
    expect(screen.getByText("Recorded in 2 parts")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Part 2" }));
    expect(select).toHaveBeenCalledWith(1);
    expect(screen.getByTestId("cloud-media-card").dataset.branded).toBe("true");
  });
});

const card = {
  id: "301",
  publicId: "5d2c6b1e-3f4a-4b8c-9d0e-1a2b3c4d0301",
  title: "Design review",
  startedAt: "2026-12-21T10:00:00Z",
  displayTs: "2026-12-21T10:00:00Z",
  durationSeconds: 2520,
  shortSummary: "The layout was agreed.",
  fullSummary: "The **layout** was agreed.",
  meetingUrl: "zoommtg://join?id=1",
  status: { asset: "ready" },
  assetUrl: "https://media.example/301.m4a",
  assetIsAudio: true,
  attendees: [
    { id: "a1", speaker: 0, person: { id: "501", firstName: "Ada", lastName: "Lovelace", email: "ada@example.com" }, assignmentType: null },
    { id: "a2", speaker: 1, person: null, screenName: null },
  ],
};

describe("the cloud recording page", () => {
  it("computes the end from the length, hides an equal short summary, and offers no 'Join call' for another scheme", () => {
    const record = cloudPageRecord(asCloudRecording(card)!, { now: Date.parse("2026-12-27T12:00:00Z") });
    expect(record.descriptionMarkdown).toBe("");
    expect(record.participants.map((p) => [p.name, p.role])).toEqual([
      ["Ada Lovelace", "Assigned participant"],
      ["Speaker 1", "Needs assignment"],
    ]);
    expect(createdAtText(record)).toMatch(/ → .* · 42 min$/);
    expect(createdAtText({ startedAt: record.startedAt, endedAt: null, durationSeconds: null })).not.toContain("→");
    render(<CloudRecordingPage recording={{ ...record, media: { ...record.media!, activity: "joining" } }} tab="summary" onTabChange={() => {}} onBack={() => {}} onOpenLink={() => {}} />);
    expect(screen.getByText("Bot joining")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Join call" })).toBeNull();
  });

  it("names transcript speakers by attendee, by number from 1, or 'Speaker'", () => {
    const record = cloudPageRecord(asCloudRecording(card)!);
    const segments = transcriptSegments(
      [
        { speaker: 0, text: "Hello", startSec: 65 },
        { speaker: 7, text: "Who am I", startSec: 70 },
      ],
      record.participants,
    );
    expect(segments.map((s) => s.speakerName)).toEqual(["Ada Lovelace", "Speaker 8"]);
    const unnamed = { id: "x", participantId: null, speakerName: null, timestampSeconds: 3, text: "Anyone" };
    render(<CloudRecordingPage recording={{ ...record, transcript: [...segments, unnamed] }} tab="transcript" onTabChange={() => {}} onBack={() => {}} />);
    const lines = within(screen.getByTestId("cloud-transcript")).getAllByRole("listitem").map((li) => li.textContent);
    expect(lines).toEqual([expect.stringMatching(/Ada Lovelace 1:05Hello$/), expect.stringMatching(/Speaker 8 1:10Who am I$/), expect.stringMatching(/[^\d]Speaker 0:03Anyone$/)]);
  });

  it("replaces the listed record with the full one and loads the transcript once its tab opens", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "1");
    host.handlePartial("get_quillory_recording_detail", () => ({ authenticated: true, recording: { ...card, title: "Design review (full)" } }));
    host.handle("get_local_api_base", () => "http://127.0.0.1:4000");
    const transcript = vi.fn(() => ({ authenticated: true, entries: [{ speaker: 1, text: "The sidebar should fold away.", startSec: 3.5 }] }));
    host.handlePartial("get_quillory_recording_transcript", transcript);
    render(<CloudRecordingView listed={asCloudRecording({ ...card, title: "Design review (listed)" })!} onBack={() => {}} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Design review (listed)");
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Design review (full)"));
    expect(transcript).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    await waitFor(() => expect(screen.getByText("The sidebar should fold away.")).toBeTruthy());
    fireEvent.click(screen.getByRole("tab", { name: "Notes" }));
    fireEvent.click(screen.getByRole("tab", { name: "Transcript" }));
    await act(flush);
    expect(transcript).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("cloud-audio-player")).toBeTruthy();
  });
});

describe("the workspace recordings list", () => {
  const local = (id: string, over: Record<string, unknown> = {}): RecordingEntry => ({
    key: `local:${id}`,
    local: asLocalRecording({ id, title: `Local ${id}`, created_at: "2026-12-27T09:00:00Z", visited_at: "2026-12-27T09:00:00Z", duration: 60, ...over })!,
    cloud: null,
    cloudRecordingIds: [],
    origin: "local",
    syncStatus: null,
  });
  const cloudOnly: RecordingEntry = { key: "cloud:p301", local: null, cloud: asCloudRecording(card)!, cloudRecordingIds: ["301"], origin: "cloud", syncStatus: null };

  it("shows 'Archive' for two local and one cloud entry as applying to 2 of 3 selected, and archives only the local ones", async () => {
    const host = memoryHost("dashboard");
    const archived: string[] = [];
    host.handle("archive_recording", (args) => (archived.push(args.id), null));
    render(<WorkspaceRecordings entries={[local("a"), local("b"), cloudOnly]} scope="recent" />);
    for (const b of screen.getAllByRole("button", { name: "Select" })) fireEvent.click(b);
    const bar = screen.getByTestId("bulk-bar");
    expect(within(bar).getByRole("button", { name: "3 selected" })).toBeTruthy();
    const archive = within(bar).getByRole("button", { name: "Archive" });
    expect(document.getElementById(archive.getAttribute("aria-describedby") ?? "")?.textContent).toBe("Applies to 2 of 3 selected");
    fireEvent.click(archive);
    await waitFor(() => expect(archived).toEqual(["a", "b"]));
  });

  it("opens a cloud-only row on the cloud page and a local row in the library; readiness 'Ready' hides an empty cloud recording", () => {
    memoryHost("dashboard");
    const onCloudOpen = vi.fn();
    const onLocalOpen = vi.fn();
    const empty: RecordingEntry = { ...cloudOnly, key: "cloud:empty", cloud: asCloudRecording({ id: "9", publicId: "p9", title: "Processing call" })! };
    render(<WorkspaceRecordings entries={[local("a"), cloudOnly, empty]} scope="recent" onCloudOpen={onCloudOpen} onLocalOpen={onLocalOpen} />);
    expect(screen.queryByText("Processing call")).toBeNull();
    fireEvent.click(screen.getByText("Design review"));
    expect(onCloudOpen).toHaveBeenCalledWith(cloudOnly);
    fireEvent.click(screen.getByText("Local a"));
    expect(onLocalOpen).toHaveBeenCalledWith("a");
    fireEvent.click(within(screen.getByRole("radiogroup", { name: "Filter recordings by readiness" })).getByRole("radio", { name: "All" }));
    expect(screen.getByText("Processing call")).toBeTruthy();
  });
});
