import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createMemoryTransport, installTransport, type PartialReply } from "../shell/bridge";
import type { CloudRecordingCard, RecordingDetailReply } from "../shell/generated/commands";
import { BOT_PAUSE_WARNING_MS, chipContent, sharedPopoverText, sharedPopoverTitle, type ChipInput } from "./capture-chip-content";
import { CaptureChip, SIGN_IN_RECHECK_MS } from "./capture-chip";
import { BOT_CHECK_MS } from "./capture-bot-check";
import type { CaptureStatus, SharedCaptureStatus } from "./capture-status";

const NOW = 1_800_000_000_000;
const shared = (fields: Partial<SharedCaptureStatus> = {}): SharedCaptureStatus => ({
  kind: "shared-capture",
  source: "bot",
  meetingUrl: "https://meet.google.com/abc-defg-hij",
  recordingId: "cr-1",
  recordingPublicId: "pub-1",
  localRecordingId: "rec-1",
  owner: null,
  botStatus: "in_call_recording",
  botStatusConfirmedAtMs: NOW - 1000,
  recordingControlState: null,
  recordingPausedAt: null,
  liveTranscriptAvailable: false,
  liveTranscriptStreaming: false,
  canRecordVideoLocally: false,
  sharedCaptureEndedAtMs: null,
  ...fields,
});
const rec = (fields: Partial<Extract<CaptureStatus, { kind: "recording" }>> = {}): CaptureStatus => ({
  kind: "recording",
  mode: "video",
  videoCapturing: true,
  videoWarning: null,
  recordingControlState: "recording",
  recordingPausedAt: null,
  ...fields,
});

// One row per line of the chip's table: the input, then the label and tone it must give.
const ROWS: [string, CaptureStatus, Partial<ChipInput>, string, string][] = [
  ["slack huddle wins over local-only", { kind: "local-only", reason: "no-meeting" }, { inSlackHuddle: true }, "In Slack huddle", "active"],
  ["slack reason", { kind: "local-only", reason: "slack-huddle" }, {}, "In Slack huddle", "active"],
  ["slack does not hide a forced local recording", { kind: "local-only", reason: "forced-local" }, { inSlackHuddle: true }, "Recording on this PC", "muted"],
  ["shared call completed", { kind: "local-only", reason: "no-meeting" }, { sharedRecordingCompleted: true }, "Shared call ended", "muted"],
  ["meeting ended", { kind: "local-only", reason: "meeting-ended" }, {}, "Cloud video saved", "muted"],
  ["missing link", { kind: "local-only", reason: "missing-meeting-link" }, {}, "Audio on this PC", "muted"],
  ["checking cloud", { kind: "local-only", reason: "checking-cloud" }, {}, "Checking cloud", "pending"],
  ["signed out", { kind: "local-only", reason: "signed-out" }, {}, "Local only", "muted"],
  ["idle video", { kind: "idle", mode: "video" }, {}, "Video ready", "pending"],
  ["idle audio", { kind: "idle", mode: "audio_only" }, {}, "Audio ready", "pending"],
  ["starting", { kind: "starting", mode: "video" }, {}, "Connecting", "pending"],
  ["starting while pausing", { kind: "starting", mode: "video", recordingControlState: "pausing" }, {}, "Pausing cloud capture", "pending"],
  ["cloud paused", rec({ recordingControlState: "paused" }), {}, "Cloud paused", "muted"],
  ["cloud resuming", rec({ recordingControlState: "resuming" }), {}, "Resuming cloud capture", "pending"],
  ["cloud uncertain", rec({ recordingControlState: "uncertain" }), {}, "Check cloud recording", "error"],
  ["video permission", rec({ videoWarning: "permission" }), {}, "Video permission needed", "error"],
  ["video not capturing", rec({ videoWarning: "not-capturing" }), {}, "Check video capture", "error"],
  ["audio cloud", rec({ mode: "audio_only" }), {}, "Audio (cloud)", "active"],
  ["video connecting", rec({ videoCapturing: false }), {}, "Video connecting", "pending"],
  ["video and audio", rec(), {}, "Video + audio", "active"],
  ["shared completed", shared(), { sharedRecordingCompleted: true }, "Shared call ended", "muted"],
  ["shared ended for good", shared({ sharedCaptureEndedAtMs: NOW - 45_000 }), {}, "Cloud recording stopped", "error"],
  ["shared ended, not yet settled", shared({ sharedCaptureEndedAtMs: NOW - 44_999 }), {}, "Bot recording", "active"],
  ["bot paused", shared({ recordingControlState: "paused", recordingPausedAt: NOW - 60_000 }), {}, "Bot paused", "muted"],
  ["bot paused 50 minutes", shared({ recordingControlState: "paused", recordingPausedAt: NOW - BOT_PAUSE_WARNING_MS }), {}, "Bot pause may time out soon", "error"],
  ["bot pausing", shared({ recordingControlState: "pausing" }), {}, "Pausing bot", "pending"],
  ["bot uncertain", shared({ recordingControlState: "uncertain" }), {}, "Check bot recording", "error"],
  ["bot waiting", shared({ botStatus: "joining_call" }), {}, "Bot joining — admit it in Google Meet", "pending"],
  ["bot waiting, stale", shared({ botStatus: "joining_call", botStatusConfirmedAtMs: NOW - 180_000 }), {}, "Bot recording", "active"],
  ["transcript stopped", shared(), { transcriptRequested: true, hostedTranscriptStopped: true }, "Bot recording · transcript stopped", "error"],
  ["transcript streaming", shared({ liveTranscriptStreaming: true }), { transcriptRequested: true }, "Bot recording · live transcript", "active"],
  ["transcript connecting", shared({ liveTranscriptAvailable: true }), { transcriptRequested: true }, "Bot recording · transcript connecting", "pending"],
  ["transcript waiting", shared(), { transcriptRequested: true }, "Bot recording · waiting for transcript", "muted"],
  ["bot recording", shared(), {}, "Bot recording", "active"],
  ["teammate", shared({ source: "desktop", owner: { deviceLabel: "Ana's laptop", displayName: "Ana" } }), {}, "Teammate recording", "active"],
  ["unknown desktop", shared({ source: "desktop" }), {}, "Shared recording", "active"],
  ["uploading", { kind: "uploading" }, {}, "Uploading", "pending"],
  ["undetected, permissions", { kind: "undetected", lostCapture: true, needsMeetingLink: true, missingPermissions: ["accessibility"] }, {}, "Meeting detection needs permission", "error"],
  ["undetected, link", { kind: "undetected", lostCapture: true, needsMeetingLink: true, missingPermissions: [] }, {}, "Link to check bot", "muted"],
  ["undetected, lost", { kind: "undetected", lostCapture: true, needsMeetingLink: false, missingPermissions: [] }, {}, "Bring meeting to front", "error"],
  ["undetected", { kind: "undetected", lostCapture: false, needsMeetingLink: false, missingPermissions: [] }, {}, "Connecting to meeting", "pending"],
  ["lease lost", { kind: "lease-lost" }, {}, "Reconnecting team recording…", "pending"],
  ["takeover", { kind: "takeover" }, {}, "Took over team recording", "active"],
  ["failed", { kind: "failed", reason: "Boom." }, {}, "Cloud unavailable", "error"],
];

describe("the chip's table", () => {
  it.each(ROWS)("%s", (_name, status, extra, label, tone) => {
    const content = chipContent({ status, device: "PC", now: NOW, ...extra });
    expect([content.label, content.tone]).toEqual([label, tone]);
  });

  it("descriptions carry the details of their row", () => {
    const d = (status: CaptureStatus, extra: Partial<ChipInput> = {}) => chipContent({ status, device: "PC", now: NOW, ...extra }).description;
    expect(d(shared({ source: "desktop", owner: { deviceLabel: null, displayName: "Ana" } }))).toBe("Ana is already recording this meeting for your workspace.");
    expect(d({ kind: "failed", reason: "Boom." })).toBe("Cloud video unavailable — recording locally. Boom.");
    expect(d({ kind: "local-only", reason: "forced-local", uploadReleased: false })).toContain("still holds this slot");
    expect(d(shared({ liveTranscriptStreaming: true }), { transcriptRequested: true, deviceTranscription: "audio-only" })).toMatch(/has no on-device engine/);
  });

  it("the video warnings name the macOS privacy setting only where it exists", () => {
    const d = (warning: "permission" | "not-capturing", platform: "linux" | "macos" | "windows") =>
      chipContent({ status: rec({ videoWarning: warning }), device: "PC", now: NOW, platform }).description;
    for (const warning of ["permission", "not-capturing"] as const) {
      expect(d(warning, "macos")).toContain("Screen & System Audio Recording");
      expect(d(warning, "windows")).toBe(d(warning, "macos"));
      expect(d(warning, "linux")).not.toMatch(/Screen & System Audio|System Settings/);
      expect(d(warning, "linux")).toMatch(/restart video capture.*Local audio recording is not stopped\.$/);
    }
  });
});

describe("the shared capture's popover", () => {
  it.each([
    ["a known teammate", shared({ source: "desktop", owner: { deviceLabel: "Desk", displayName: null } }), "A teammate is recording this call", /^Their recording is the one/],
    ["an unconfirmed source", shared({ source: "desktop" }), "This call has a shared recording", /not confirmed whether the shared recording comes from a bot/],
    ["a bot waiting to be let in", shared({ botStatus: "joining_call" }), "The bot is waiting to be let in", /^Until someone admits it in Google Meet/],
    ["a paused bot", shared({ recordingControlState: "paused", recordingPausedAt: NOW }), "The Quillory bot is paused", /are paused\.$/],
    ["an ended capture", shared({ sharedCaptureEndedAtMs: NOW - 60_000 }), "Nothing is recording to Quillory", /keep that copy to get the full call/],
  ])("%s", (_name, status, title, text) => {
    expect(sharedPopoverTitle(status, false, NOW)).toBe(title);
    expect(sharedPopoverText(status, false, NOW, "PC")).toMatch(text);
  });
});

describe("the chip on screen", () => {
  afterEach(() => {
    vi.useRealTimers();
    installTransport(null);
  });

  it("signing in while it says \"Local only\" turns it to \"Checking cloud\" within 15 s", async () => {
    vi.useFakeTimers();
    const core = createMemoryTransport();
    let signedIn = false;
    core.handlePartial("get_dazize_desktop_recording_status", () => ({ authenticated: signedIn, workspace: signedIn ? "ws-1" : null }));
    installTransport(core);
    render(<CaptureChip status={{ kind: "local-only", reason: "signed-out" }} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("capture-chip").textContent).toBe("Local only");
    signedIn = true;
    await act(async () => vi.advanceTimersByTimeAsync(SIGN_IN_RECHECK_MS));
    expect(screen.getByTestId("capture-chip").textContent).toBe("Checking cloud");
  });

  it("\"Record video locally\" needs two presses, and a refused request shows the recorder's text", async () => {
    const core = createMemoryTransport();
    core.handlePartial("get_dazize_desktop_recording_status", () => ({}));
    installTransport(core);
    render(<CaptureChip status={shared({ canRecordVideoLocally: true })} />);
    fireEvent.click(screen.getByRole("button", { name: /Bot recording/ }));
    fireEvent.click(await screen.findByText("Record video locally"));
    expect(core.emitted.filter((e) => e.event === "quillory-force-local-capture")).toHaveLength(0);
    fireEvent.click(screen.getByText("Start video recording"));
    expect(core.emitted.filter((e) => e.event === "quillory-force-local-capture").map((e) => e.payload)).toEqual([{ localRecordingId: "rec-1", desktop: true }]);
    expect(screen.getByText("Starting video…")).toBeTruthy();
    await act(async () => core.deliver("dazize-desktop-fallback-error", { localRecordingId: "rec-1", message: "Resume the current recording before recording video locally." }));
    expect(screen.getByText("Resume the current recording before recording video locally.")).toBeTruthy();
  });
});

describe("an undetected meeting", () => {
  afterEach(() => installTransport(null));
  const undetected = (fields: Partial<Extract<CaptureStatus, { kind: "undetected" }>> = {}): CaptureStatus => ({ kind: "undetected", lostCapture: false, needsMeetingLink: true, missingPermissions: [], ...fields });

  it("without a meeting link offers to link it from the chip's popover", async () => {
    const core = createMemoryTransport();
    installTransport(core);
    const linked: string[] = [];
    render(<CaptureChip status={undetected()} onLinkMeeting={() => linked.push("link")} />);
    fireEvent.click(screen.getByRole("button", { name: /^Link to check bot\. / }));
    const popover = await screen.findByTestId("capture-chip-popover");
    expect(popover.textContent).toContain("Check this meeting's recording");
    expect(popover.textContent).toContain("This recording has no meeting link yet. Link the meeting to check its existing Quillory bot.");
    fireEvent.click(screen.getByText("Link meeting"));
    expect(linked).toEqual(["link"]);
  });

  it("while it is still connecting has nothing to offer but its words; in the bar a link-needing one opens the dashboard", async () => {
    const core = createMemoryTransport();
    core.handle("open_dashboard_window", () => null);
    installTransport(core);
    const { unmount } = render(<CaptureChip status={undetected({ needsMeetingLink: false })} />);
    expect(screen.queryByRole("button")).toBeNull();
    unmount();
    render(<CaptureChip status={undetected()} compact />);
    fireEvent.click(screen.getByRole("button"));
    await act(async () => {});
    expect(core.calls.map((c) => c.cmd)).toEqual(["open_dashboard_window"]);
  });
});

describe("the compact chip of the recorder bar", () => {
  afterEach(() => {
    vi.useRealTimers();
    installTransport(null);
  });

  // In the bar there is no room for a popover: the icon alone, its words for
  // assistive technology, and a click that goes to where the action is.
  it.each([
    ["a shared capture opens its recording", shared({ source: "desktop", owner: { deviceLabel: "Desk", displayName: null } }), "Teammate recording. Open the recorder to record locally instead.", "select-recording", { id: "rec-1" }],
    ["a signed-out recording opens sign-in", { kind: "local-only", reason: "signed-out", localRecordingId: "rec-1" } as CaptureStatus, "Recording locally — sign in to Quillory for video", "open-settings-modal", { tab: "account" }],
  ])("%s", async (_name, status, name, event, payload) => {
    vi.useFakeTimers();
    const core = createMemoryTransport();
    core.handlePartial("get_dazize_desktop_recording_status", () => ({}));
    core.handle("open_dashboard_window", () => null);
    installTransport(core);
    render(<CaptureChip status={status} compact />);
    const chip = screen.getByTestId("capture-chip");
    expect(chip.textContent).toBe("");
    expect(chip.getAttribute("aria-label")).toBe(name);
    fireEvent.click(screen.getByRole("button", { name }));
    await act(async () => vi.advanceTimersByTimeAsync(2200));
    expect(screen.queryByTestId("capture-chip-popover")).toBeNull();
    expect(core.calls.filter((c) => c.cmd === "open_dashboard_window")).toHaveLength(1);
    const sent = core.emitted.filter((e) => e.event === event);
    expect(sent.map((e) => e.payload)).toEqual([payload, payload, payload, payload, payload]);
  });
});

describe("the bot behind a desktop capture", () => {
  afterEach(() => {
    vi.useRealTimers();
    installTransport(null);
    localStorage.clear();
  });

  const recent = () => new Date(Date.now() - 60_000).toISOString();
  const detail = (recording: PartialReply<CloudRecordingCard> | null, authenticated = true): PartialReply<RecordingDetailReply> => ({ authenticated, workspaceId: "ws-1", environment: "local", recording });
  const liveBot = (bot: string) => detail({ id: "cr-1", publicId: "pub-1", startedAt: recent(), completedAt: null, status: { bot } });
  const unnamedDesktop = shared({ source: "desktop", owner: null, botStatus: null, botStatusConfirmedAtMs: null, meetingUrl: "https://zoom.us/j/1" });

  // The capture, the workspace selection, the cloud's answer; the label shown and whether the cloud was asked.
  const CASES: [string, SharedCaptureStatus, string | null, PartialReply<RecordingDetailReply>, string, boolean][] = [
    ["an unnamed desktop with a recording bot is the bot", unnamedDesktop, "ws-1", liveBot("in_call_recording"), "Bot recording", true],
    ["an unnamed desktop whose bot waits to be let in", unnamedDesktop, "ws-1", liveBot("joining_call"), "Bot joining — admit it in Zoom", true],
    ["a completed recording clears it", unnamedDesktop, "ws-1", detail({ id: "cr-1", publicId: "pub-1", startedAt: recent(), completedAt: recent(), status: { bot: "in_call_recording" } }), "Shared recording", true],
    ["a bot that is not live clears it", unnamedDesktop, "ws-1", liveBot("done"), "Shared recording", true],
    ["a signed-out answer is not used", unnamedDesktop, "ws-1", { ...liveBot("in_call_recording"), authenticated: false }, "Shared recording", true],
    ["another recording's answer is not used", unnamedDesktop, "ws-1", detail({ id: "cr-9", publicId: "pub-9", startedAt: recent(), status: { bot: "in_call_recording" } }), "Shared recording", true],
    ["a named teammate is not checked", shared({ source: "desktop", owner: { deviceLabel: "Desk", displayName: null } }), "ws-1", liveBot("in_call_recording"), "Teammate recording", false],
    ["without a workspace nothing is read", unnamedDesktop, null, liveBot("in_call_recording"), "Shared recording", false],
    ["a bot capture takes the bot status it reads", shared({ botStatus: "in_call_recording", meetingUrl: "https://zoom.us/j/1" }), "ws-1", liveBot("in_waiting_room"), "Bot joining — admit it in Zoom", true],
  ];
  it.each(CASES)("%s", async (_name, status, workspace, answer, label, asked) => {
    if (workspace) localStorage.setItem("selected_workspace", workspace);
    const core = createMemoryTransport();
    core.handlePartial("get_quillory_recording_detail", () => answer);
    core.handlePartial("get_dazize_desktop_recording_status", () => ({}));
    installTransport(core);
    render(<CaptureChip status={status} />);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.getByTestId("capture-chip").textContent).toBe(label);
    const reads = core.calls.filter((c) => c.cmd === "get_quillory_recording_detail");
    expect(reads.length > 0).toBe(asked);
    if (asked) expect(reads[0]!.args).toEqual({ request: { context: { workspaceId: "ws-1", useStaging: false, useLocal: false }, recordingId: "pub-1" } });
  });

  it("is read again 15 s after each answer, so a bot that joins later shows", async () => {
    vi.useFakeTimers();
    localStorage.setItem("selected_workspace", "ws-1");
    const core = createMemoryTransport();
    let answer = detail(null);
    core.handlePartial("get_quillory_recording_detail", () => answer);
    core.handlePartial("get_dazize_desktop_recording_status", () => ({}));
    installTransport(core);
    render(<CaptureChip status={unnamedDesktop} />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("capture-chip").textContent).toBe("Shared recording");
    answer = liveBot("in_call_recording");
    await act(async () => vi.advanceTimersByTimeAsync(BOT_CHECK_MS - 1));
    expect(screen.getByTestId("capture-chip").textContent).toBe("Shared recording");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByTestId("capture-chip").textContent).toBe("Bot recording");
    expect(core.calls.filter((c) => c.cmd === "get_quillory_recording_detail")).toHaveLength(2);
  });
});
