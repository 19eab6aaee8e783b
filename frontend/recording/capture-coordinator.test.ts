import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryTransport, invokeThrough, type MemoryTransport, type PartialReply } from "../shell/bridge";
import type { CaptureLeaseResponse, HostedRecordingControlResponse, ResolveCaptureResponse } from "../shell/generated/commands";
import { CaptureEngine, CONTROL_WINDOW_SILENT } from "./capture-engine";
import { engineCoordinator } from "./capture-coordinator";
import { BOT_PAUSE_UNSUPPORTED, HOSTED_UNCONFIRMED } from "./capture-bot";
import { LOCAL_VIDEO_GONE, VIDEO_WARNING_MS } from "./capture-sdk";
import { CaptureStorage, CONTROL_STATE_KEY } from "./capture-storage";
import { TAKEOVER_BODY, TAKEOVER_QUIET_MS, TAKEOVER_TITLE } from "./capture-standby";
import type { CaptureStatus } from "./capture-status";

// A session or local storage of one test.
class MemoryStore {
  private readonly map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, String(v));
  removeItem = (k: string) => void this.map.delete(k);
}

const ZOOM = "https://zoom.us/j/123";
const MEETING = { window: { id: "w1", url: ZOOM, title: "Standup", platform: "zoom" } };

type Resolved = PartialReply<ResolveCaptureResponse>;

/** The time `ms` from now, as the cloud writes a lease's end. */
const inMs = (ms: number) => new Date(Date.now() + ms).toISOString();

interface Core {
  core: MemoryTransport;
  current: { id: string | null };
  resolve: (request: Record<string, unknown>) => Resolved | Promise<Resolved>;
  heartbeat: () => PartialReply<CaptureLeaseResponse>;
}

// The core and the cloud as the coordinator sees them: signed in, a
// workspace, the SDK on and available, and a recording "rec-1" running.
function fakeCore(core: MemoryTransport = createMemoryTransport()): Core {
  const c: Core = { core, current: { id: "rec-1" }, resolve: () => ({ role: "waiting" }), heartbeat: () => ({ role: "owner", leaseExpiresAt: inMs(30_000) }) };
  core.handlePartial("get_dazize_desktop_recording_settings", () => ({ enabled: true, mode: "video", standbyTakeoverEnabled: true }));
  core.handlePartial("get_dazize_desktop_recording_status", () => ({ authenticated: true, workspace: "ws-1", available: true, supportsVideo: true }));
  core.handlePartial("get_dazize_desktop_bridge_status", () => ({ running: true }));
  core.handle("get_meeting_detection_status", () => true);
  core.handle("get_current_recording_id", () => c.current.id);
  core.handlePartial("get_recording", () => ({ kind: "meeting", capture_mode: "audio" }));
  core.handlePartial("resolve_quillory_capture", (args) => c.resolve(args.request as Record<string, unknown>));
  core.handlePartial("heartbeat_quillory_capture", () => c.heartbeat());
  core.handlePartial("is_quillory_local_capture_forced", () => ({ forced: false }));
  core.handle("take_pending_quillory_bot_sent", () => null);
  for (const cmd of [
    "init_dazize_desktop_bridge",
    "reconcile_pending_superseded_upload_aborts",
    "reconcile_persisted_capture_claims",
    "start_dazize_desktop_recording",
    "stop_dazize_desktop_recording",
    "pause_dazize_desktop_recording",
    "resume_dazize_desktop_recording",
    "release_quillory_capture",
    "clear_quillory_capture_suppression",
    "set_meeting_capture_coverage",
    "set_meeting_capture_completion",
    "report_capture_recording_event",
    "log_frontend_event",
    "stream_quillory_bot_transcript",
    "stop_quillory_bot_transcript",
    "set_hosted_live_transcript_active",
    "show_main_window",
    "get_window_debug_state",
  ] as const) {
    core.handlePartial(cmd, () => null as never);
  }
  return c;
}

function makeEngine(core: MemoryTransport, label = "main", session = new MemoryStore(), local = new MemoryStore()) {
  return new CaptureEngine({
    invoke: invokeThrough(core),
    emit: (event, payload) => core.emit(event, payload ?? null),
    listen: (event, handler) => core.listen(event, ({ payload }) => handler(payload)),
    windowLabel: label,
    storage: new CaptureStorage(session, local, () => Date.now()),
    notify: async () => true,
  });
}

const calls = (core: MemoryTransport, cmd: string) => core.calls.filter((c) => c.cmd === cmd);
const owner = (): Resolved => ({ role: "owner", claimId: "claim-1", claimToken: "tok-1", leaseExpiresAt: inMs(30_000), uploadToken: "up-1" });
const kind = (e: CaptureEngine) => e.status().kind;
// Lets every chain of awaited commands run to its end.
const settle = async () => {
  for (let i = 0; i < 30; i++) await vi.advanceTimersByTimeAsync(0);
};

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-03-02T10:00:00Z") });
});
afterEach(() => {
  vi.useRealTimers();
});

async function mounted(c: Core, label = "main", session?: MemoryStore) {
  const engine = makeEngine(c.core, label, session);
  await engine.mount();
  await settle();
  return engine;
}

describe("the resolve answer decides who records", () => {
  it("an owner answer starts the SDK recording of the meeting window, and the SDK's start makes it \"recording\"", async () => {
    const c = fakeCore();
    c.resolve = owner;
    c.current.id = null;
    const e = await mounted(c);
    expect(e.status()).toEqual({ kind: "idle", mode: "video" });
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    c.current.id = "rec-1";
    c.core.deliver("recording-started", "rec-1");
    await settle();
    // The standby probe resolved first, with no local recording, and gave its owner answer back.
    const resolves = calls(c.core, "resolve_quillory_capture").map((x) => x.args.request as Record<string, unknown>);
    expect(resolves[0]).toMatchObject({ localRecordingId: null, meetingUrl: ZOOM });
    expect(calls(c.core, "release_quillory_capture")[0]!.args).toEqual({ request: { claimId: "claim-1", claimToken: "tok-1", reason: "error" } });
    const request = resolves.find((r) => r.localRecordingId === "rec-1")!;
    expect(request).toMatchObject({ localRecordingId: "rec-1", meetingUrl: ZOOM, meetingPlatform: "zoom", meetingTitle: "Standup", captureMode: "video", claimId: null });
    expect(calls(c.core, "start_dazize_desktop_recording").map((x) => x.args)).toEqual([{ request: { windowId: "w1", uploadToken: "up-1" }, localRecordingId: "rec-1" }]);
    expect(kind(e)).toBe("starting");
    c.core.deliver("dazize-desktop-sdk-recording-started", { window: { id: "w1" } });
    await settle();
    expect(e.status()).toMatchObject({ kind: "recording", mode: "video", recordingControlState: "recording" });
    expect(calls(c.core, "report_capture_recording_event").map((x) => (x.args.request as { event: string }).event)).toEqual(["started"]);
    e.dispose();
  });

  it("an observer answer is a sticky \"shared-capture\" that weaker statuses cannot overwrite until the recording stops", async () => {
    const c = fakeCore();
    c.resolve = () => ({ role: "observer", canonicalRecordingId: "cr-9", canonicalRecordingPublicId: "pub-9", owner: { deviceLabel: "Ana's laptop", displayName: "Ana" }, leaseExpiresAt: inMs(30_000) });
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await vi.advanceTimersByTimeAsync(0);
    await settle();
    expect(e.status()).toMatchObject({ kind: "shared-capture", source: "desktop", recordingPublicId: "pub-9", localRecordingId: "rec-1", owner: { deviceLabel: "Ana's laptop" } });
    expect(calls(c.core, "start_dazize_desktop_recording")).toHaveLength(0);
    const weaker: CaptureStatus[] = [
      { kind: "idle", mode: "video" },
      { kind: "starting", mode: "video" },
      { kind: "undetected", lostCapture: false, needsMeetingLink: false, missingPermissions: [] },
      { kind: "local-only", reason: "no-meeting" },
    ];
    for (const s of weaker) {
      e.setStatus(s);
      expect(kind(e)).toBe("shared-capture");
    }
    // The recording stops: the release clears the flag, and "idle" is taken.
    c.current.id = null;
    c.core.deliver("recording-stopped", "rec-1");
    await settle();
    expect(e.status()).toEqual({ kind: "idle", mode: "video" });
    expect(calls(c.core, "clear_quillory_capture_suppression").map((x) => x.args)).toEqual([{ localRecordingId: "rec-1" }]);
    e.dispose();
  });

  it("the status is mirrored to the other windows, and sent again on request", async () => {
    const c = fakeCore();
    c.current.id = null;
    const e = await mounted(c);
    const mirrored = () => c.core.emitted.filter((x) => x.event === "dazize-video-status").map((x) => (x.payload as CaptureStatus).kind);
    expect(mirrored().at(-1)).toBe("idle");
    const before = mirrored().length;
    await c.core.emit("dazize-video-status-request", null);
    expect(mirrored().length).toBe(before + 1);
    e.dispose();
  });
});

describe("the owner's lease", () => {
  async function owning() {
    const c = fakeCore();
    c.resolve = owner;
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await settle();
    c.core.deliver("dazize-desktop-sdk-recording-started", { window: { id: "w1" } });
    await settle();
    expect(kind(e)).toBe("recording");
    return { c, e };
  }

  it("a rejected credential loses the lease at the first failure and stops the SDK upload", async () => {
    const { c, e } = await owning();
    c.heartbeat = () => {
      throw new Error("capture_heartbeat_error:credential_rejected: Not authenticated with Quillory");
    };
    await vi.advanceTimersByTimeAsync(12_000);
    expect(kind(e)).toBe("lease-lost");
    expect(calls(c.core, "stop_dazize_desktop_recording").map((x) => x.args)).toEqual([{ request: { windowId: "w1" } }]);
    e.dispose();
  });

  it("transient failures end the lease only after two in a row and the lease duration, and the SDK keeps recording under the overlap", async () => {
    const { c, e } = await owning();
    c.heartbeat = () => {
      throw new Error("capture_heartbeat_error:transient: 500");
    };
    // Two failures (12 s, 24 s) inside the 36 s lease: still the owner.
    await vi.advanceTimersByTimeAsync(24_000);
    expect(kind(e)).toBe("recording");
    // The third failure at 48 s is past the lease.
    await vi.advanceTimersByTimeAsync(24_000);
    expect(kind(e)).toBe("lease-lost");
    expect(calls(c.core, "stop_dazize_desktop_recording")).toHaveLength(0);
    expect(e.lease.overlap).toMatchObject({ windowId: "w1" });
    e.dispose();
  });

  it("a heartbeat that answers as an observer hands the meeting over: the claim is dropped and the status is shared", async () => {
    const { c, e } = await owning();
    c.heartbeat = () => ({ role: "observer", canonicalRecordingPublicId: "pub-2", successorRecordingActive: true, owner: { deviceLabel: "Desk", displayName: null } });
    await vi.advanceTimersByTimeAsync(12_000);
    expect(e.status()).toMatchObject({ kind: "shared-capture", source: "desktop", recordingPublicId: "pub-2", meetingUrl: ZOOM });
    expect(e.claim).toBeNull();
    expect(calls(c.core, "stop_dazize_desktop_recording")).toHaveLength(1);
    e.dispose();
  });
});

describe("pausing the hosted bot", () => {
  const PAUSED_AT = "2026-03-02T10:00:03.000Z";
  const reply = (state: HostedRecordingControlResponse["state"], botStatus: string | null = "in_call_recording"): HostedRecordingControlResponse => ({
    desiredState: "paused",
    state,
    botStatus,
    pausedAt: state === "paused" ? PAUSED_AT : null,
    updatedAt: "2026-03-02T10:00:03.000Z",
  });

  async function followingBot(control: () => HostedRecordingControlResponse) {
    const c = fakeCore();
    c.resolve = () => ({ role: "bot_canonical", canonicalRecordingId: "cr-b", canonicalRecordingPublicId: "pub-b", botStatus: "in_call_recording", liveTranscriptAvailable: false });
    c.core.handle("control_quillory_hosted_recording", () => control());
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await settle();
    expect(e.status()).toMatchObject({ kind: "shared-capture", source: "bot", recordingPublicId: "pub-b" });
    return { c, e, coordinator: engineCoordinator(e) };
  }

  it("asks again while the cloud says \"pausing\", then shows the paused state, time and bot status it answered", async () => {
    const answers = [reply("pausing"), reply("pausing"), reply("paused", "in_call_not_recording")];
    const { c, e, coordinator } = await followingBot(() => answers.shift() ?? reply("paused", "in_call_not_recording"));
    const outcome = coordinator.pause("rec-1");
    expect(e.status()).toMatchObject({ recordingControlState: "pausing" });
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(outcome).resolves.toEqual({ scope: "hosted-bot", state: "paused", controllable: true, recordingPublicId: "pub-b", pausedAt: Date.parse(PAUSED_AT), message: null });
    expect(calls(c.core, "control_quillory_hosted_recording")).toHaveLength(3);
    expect(calls(c.core, "control_quillory_hosted_recording")[0]!.args.request).toMatchObject({ recordingPublicId: "pub-b", state: "paused" });
    expect(e.status()).toMatchObject({ recordingControlState: "paused", recordingPausedAt: Date.parse(PAUSED_AT), botStatus: "in_call_not_recording" });
    e.dispose();
  });

  it.each([
    ["an uncertain answer is said as such, the bot status kept", () => reply("uncertain", null), { state: "uncertain", controllable: true, message: HOSTED_UNCONFIRMED }, { recordingControlState: "uncertain", botStatus: "in_call_recording" }],
    [
      "a cloud without bot control leaves the bot recording and says the pause is this device's only",
      (): HostedRecordingControlResponse => {
        throw new Error("hosted_recording_control_unsupported");
      },
      { state: "recording", controllable: false, message: BOT_PAUSE_UNSUPPORTED },
      { recordingControlState: null },
    ],
  ])("%s", async (_name, control, outcome, status) => {
    const { e, coordinator } = await followingBot(control);
    await expect(coordinator.pause("rec-1")).resolves.toMatchObject({ scope: "hosted-bot", recordingPublicId: "pub-b", ...outcome });
    expect(e.status()).toMatchObject({ kind: "shared-capture", ...status });
    e.dispose();
  });

  it("a failed control shows the state as uncertain and gives the failure back", async () => {
    const { e, coordinator } = await followingBot(() => {
      throw new Error("Quillory is unreachable");
    });
    await expect(coordinator.pause("rec-1")).rejects.toThrow("Quillory is unreachable");
    expect(e.status()).toMatchObject({ kind: "shared-capture", recordingControlState: "uncertain" });
    e.dispose();
  });
});

describe("pause and resume from a window that does not coordinate", () => {
  it("fails after 15 s when the coordinator window does not answer", async () => {
    const c = fakeCore();
    const bar = await mounted(c, "transcript");
    expect(bar.coordinating).toBe(false);
    const outcome = bar.control("paused", "rec-1");
    const settled = outcome.catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(c.core.emitted.filter((x) => x.event === "dazize-video-control-request")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(settled).resolves.toBe(CONTROL_WINDOW_SILENT);
    bar.dispose();
  });

  it("gets the coordinator window's outcome, one request for two equal calls", async () => {
    const c = fakeCore();
    c.resolve = () => ({ role: "observer", canonicalRecordingPublicId: "pub-9", owner: { deviceLabel: "Desk", displayName: null } });
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    const main = await mounted(c, "main");
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await settle();
    const other = await mounted(c, "transcript");
    const [a, b] = await Promise.all([other.control("paused", "rec-1"), other.control("paused", "rec-1")]);
    expect(a).toEqual(b);
    expect(a).toMatchObject({ scope: "shared-desktop", controllable: false, message: "Team recording continues on the owner device." });
    expect(c.core.emitted.filter((x) => x.event === "dazize-video-control-request")).toHaveLength(1);
    main.dispose();
    other.dispose();
  });
});

describe("a reload during local video", () => {
  function reloaded(bridge: Record<string, unknown>) {
    const c = fakeCore();
    const session = new MemoryStore();
    session.setItem(
      CONTROL_STATE_KEY,
      JSON.stringify({ recordingId: "rec-1", windowId: "w7", scope: "forced-desktop", state: "recording", desiredState: "recording", updatedAt: Date.now() - 60_000 }),
    );
    c.core.handle("is_quillory_local_capture_forced", () => ({ forced: true, desktop: true, uploadReleased: true }));
    c.core.handlePartial("get_dazize_desktop_bridge_status", () => bridge);
    return { c, session };
  }

  it.each([
    ["the bridge still records the saved window", { running: true, activeRecordingWindowId: "w7" }, { kind: "recording", mode: "video", recordingControlState: "recording" }],
    ["the bridge records another window", { running: true, activeRecordingWindowId: "w8" }, { kind: "failed", reason: LOCAL_VIDEO_GONE }],
    ["the agent is not running", { running: false }, { kind: "failed", reason: LOCAL_VIDEO_GONE }],
  ])("%s", async (_name, bridge, expected) => {
    const { c, session } = reloaded(bridge);
    const e = await mounted(c, "main", session);
    await settle();
    expect(e.status()).toMatchObject(expected);
    expect(calls(c.core, "resolve_quillory_capture")).toHaveLength(0);
    expect(session.getItem(CONTROL_STATE_KEY) !== null).toBe(expected.kind === "recording");
    e.dispose();
  });
});

describe("standby takeover", () => {
  async function standing(answers: (() => Resolved)[]) {
    const c = fakeCore();
    c.current.id = null;
    let n = 0;
    c.resolve = () => answers[Math.min(n++, answers.length - 1)]!();
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await settle();
    return { c, e, takeovers: () => c.core.emitted.filter((x) => x.event === "auto-start-recording") };
  }
  const canTakeOver = (): Resolved => ({ role: "waiting", canTakeOver: true, retryAfterMs: 5000 });
  const observed = (): Resolved => ({ role: "observer", leaseExpiresAt: inMs(60_000), owner: { deviceLabel: "Desk", displayName: null } });

  it("never takes over a meeting this desktop never saw owned by another desktop", async () => {
    const { e, takeovers, c } = await standing([canTakeOver]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls(c.core, "resolve_quillory_capture").length).toBeGreaterThan(1);
    expect(takeovers()).toHaveLength(0);
    e.dispose();
  });

  it("takes over once an owner was seen and it dropped out, says so, and not again within 10 minutes for that URL", async () => {
    const { c, e, takeovers } = await standing([observed, canTakeOver]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(takeovers().map((x) => x.payload)).toEqual([{ origin: "capture-standby-takeover" }]);
    expect(kind(e)).toBe("takeover");
    // Said in the program's own windows too, though the desktop's
    // notification answered that it was shown: the bar comes up unfocused
    // and the page tells why.
    expect(calls(c.core, "show_main_window").map((x) => x.args)).toEqual([{ focus: false }]);
    expect(c.core.emitted.filter((x) => x.event === "recorder-toast").map((x) => x.payload)).toEqual([
      { level: "info", title: TAKEOVER_TITLE, description: TAKEOVER_BODY },
    ]);
    // The user stopped the taken-over recording; the same meeting drops out again.
    const resolvesAfterTakeover = calls(c.core, "resolve_quillory_capture").length;
    await vi.advanceTimersByTimeAsync(TAKEOVER_QUIET_MS - 60_000);
    expect(calls(c.core, "resolve_quillory_capture").length).toBe(resolvesAfterTakeover);
    expect(takeovers()).toHaveLength(1);
    e.dispose();
  });

  it("stands down when no notice can reach the user", async () => {
    const c = fakeCore();
    c.current.id = null;
    let n = 0;
    c.resolve = () => (n++ === 0 ? observed() : canTakeOver());
    c.core.handle("show_main_window", () => {
      throw new Error("no main window");
    });
    const e = new CaptureEngine({
      invoke: invokeThrough(c.core),
      emit: (event, payload) => c.core.emit(event, payload ?? null),
      listen: (event, handler) => c.core.listen(event, ({ payload }) => handler(payload)),
      windowLabel: "main",
      storage: new CaptureStorage(new MemoryStore(), new MemoryStore(), () => Date.now()),
      notify: async () => false,
    });
    await e.mount();
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await vi.advanceTimersByTimeAsync(40_000);
    expect(c.core.emitted.filter((x) => x.event === "auto-start-recording")).toHaveLength(0);
    e.dispose();
  });
});

describe("the hosted live transcript", () => {
  async function botCapture() {
    const c = fakeCore();
    c.resolve = () => ({ role: "bot_canonical", canonicalRecordingId: "cr-1", canonicalRecordingPublicId: "pub-1", botStatus: "in_call_recording", liveTranscriptAvailable: true });
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await settle();
    expect(e.status()).toMatchObject({ kind: "shared-capture", source: "bot", recordingPublicId: "pub-1" });
    return { c, e };
  }
  const viewer = (c: Core, active: boolean) => c.core.deliver("live-transcript-viewer-demand", { recordingId: "rec-1", viewerId: "v1", active });

  it("opens no stream without a viewer, and stops it 5 s after the last viewer leaves", async () => {
    const { c, e } = await botCapture();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls(c.core, "stream_quillory_bot_transcript")).toHaveLength(0);
    viewer(c, true);
    expect(calls(c.core, "stream_quillory_bot_transcript").map((x) => x.args)).toEqual([{ request: { recordingPublicId: "pub-1", localRecordingId: "rec-1" } }]);
    viewer(c, false);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(calls(c.core, "stop_quillory_bot_transcript")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls(c.core, "stop_quillory_bot_transcript")).toHaveLength(1);
    // A viewer coming back opens it again.
    viewer(c, true);
    expect(calls(c.core, "stream_quillory_bot_transcript")).toHaveLength(2);
    e.dispose();
  });

  it("90 s without text switches to the on-device lines; a confirmed stream does not", async () => {
    const { c, e } = await botCapture();
    viewer(c, true);
    expect(e.status()).toMatchObject({ liveTranscriptAvailable: true, liveTranscriptStreaming: false });
    await vi.advanceTimersByTimeAsync(89_999);
    expect(e.status()).toMatchObject({ liveTranscriptAvailable: true });
    await vi.advanceTimersByTimeAsync(1);
    expect(e.status()).toMatchObject({ liveTranscriptAvailable: false });
    expect(e.hosted.isSilent("rec-1")).toBe(true);
    // Text arrives after all: the stream is confirmed and shown.
    c.core.deliver("live-transcript-source-confirmed", { source: "quillory_bot", recordingId: "rec-1" });
    expect(e.status()).toMatchObject({ liveTranscriptAvailable: true, liveTranscriptStreaming: true });
    expect(calls(c.core, "set_hosted_live_transcript_active").map((x) => x.args)).toEqual([{ request: { recordingId: "rec-1", live: true, source: "quillory_bot" } }]);
    e.dispose();
  });
});

describe("a recording that starts while the standby probe's answer is on its way", () => {
  // The cloud as it keeps claims: one per grant, the same one for its owner
  // asking again, a released claim over (its heartbeat says observer), and a
  // new one for whoever asks after a release.
  function claimKeepingCloud(c: Core) {
    let granted = 0;
    let live: string | null = null;
    const released = new Set<string>();
    const answer = (): Resolved => {
      if (live === null || released.has(live)) live = `claim-${++granted}`;
      return { role: "owner", claimId: live, claimToken: `tok-${live}`, leaseExpiresAt: inMs(30_000), uploadToken: `up-${live}` };
    };
    c.resolve = (request) =>
      // The probe's answer (no local recording) is slow to come back.
      request.localRecordingId === null ? new Promise<Resolved>((resolve) => setTimeout(() => resolve(answer()), 800)) : answer();
    c.core.handlePartial("release_quillory_capture", (args) => (released.add(String((args.request as { claimId: unknown }).claimId)), { released: true }));
    c.heartbeat = () => ({ role: "owner", leaseExpiresAt: inMs(30_000) });
    c.core.handlePartial("heartbeat_quillory_capture", (args) => {
      const claimId = String((args.request as { claimId: unknown }).claimId);
      return released.has(claimId) ? { role: "observer", state: "complete", leaseExpiresAt: inMs(0) } : c.heartbeat();
    });
  }

  it("gives the probe's claim back first, then records as owner of a claim of its own through its heartbeats", async () => {
    const c = fakeCore();
    claimKeepingCloud(c);
    c.current.id = null;
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls(c.core, "resolve_quillory_capture").map((x) => (x.args.request as { localRecordingId: unknown }).localRecordingId)).toEqual([null]);
    c.current.id = "rec-1";
    c.core.deliver("recording-started", "rec-1");
    await vi.advanceTimersByTimeAsync(1000);
    await settle();

    const order = c.core.calls.filter((x) => x.cmd === "resolve_quillory_capture" || x.cmd === "release_quillory_capture");
    const probeRelease = order.findIndex((x) => x.cmd === "release_quillory_capture");
    const recordingResolve = order.findIndex((x) => (x.args.request as { localRecordingId?: unknown }).localRecordingId === "rec-1");
    expect(probeRelease).toBeGreaterThanOrEqual(0);
    expect(recordingResolve).toBeGreaterThan(probeRelease);
    expect(calls(c.core, "start_dazize_desktop_recording").map((x) => x.args)).toEqual([{ request: { windowId: "w1", uploadToken: "up-claim-2" }, localRecordingId: "rec-1" }]);
    c.core.deliver("dazize-desktop-sdk-recording-started", { window: { id: "w1" } });
    await settle();

    // Two heartbeats later this desktop still records the meeting.
    await vi.advanceTimersByTimeAsync(25_000);
    await settle();
    expect(e.status()).toMatchObject({ kind: "recording", mode: "video" });
    expect(calls(c.core, "stop_dazize_desktop_recording")).toHaveLength(0);
    e.dispose();
  });
});

describe("a recording's video warning", () => {
  // An owner recording of the meeting window whose video never shows as
  // capturing.
  async function recordingWithoutVideo() {
    const c = fakeCore();
    c.resolve = owner;
    c.current.id = null;
    const e = await mounted(c);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    c.current.id = "rec-1";
    c.core.deliver("recording-started", "rec-1");
    await settle();
    c.core.deliver("dazize-desktop-sdk-recording-started", { window: { id: "w1" } });
    await settle();
    expect(kind(e)).toBe("recording");
    return { c, e };
  }
  const toasts = (c: Core) =>
    c.core.emitted
      .filter((x) => x.event === "recorder-toast" && (x.payload as { id?: string }).id === "recorder-video-capture-warning")
      .map((x) => (x.payload as { level: string }).level);

  it("goes when the recording stops", async () => {
    const { c, e } = await recordingWithoutVideo();
    await vi.advanceTimersByTimeAsync(VIDEO_WARNING_MS);
    await settle();
    expect(toasts(c)).toEqual(["warning"]);
    c.current.id = null;
    c.core.deliver("recording-stopped", "rec-1");
    await settle();
    expect(toasts(c)).toEqual(["warning", "dismiss"]);
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(toasts(c)).toEqual(["warning", "dismiss"]);
    e.dispose();
  });

  it("never comes when the recording stopped before it was due", async () => {
    const { c, e } = await recordingWithoutVideo();
    c.current.id = null;
    c.core.deliver("recording-stopped", "rec-1");
    await settle();
    await vi.advanceTimersByTimeAsync(VIDEO_WARNING_MS * 2);
    await settle();
    expect(toasts(c)).toEqual([]);
    e.dispose();
  });
});

describe("meeting detection at start-up", () => {
  it.each([
    ["on, a recording without a meeting window looks for its meeting on the Quillory calendar", true],
    ["off, it does not", false],
  ])("with the core's detection %s", async (_, active) => {
    const c = fakeCore();
    c.core.handle("get_meeting_detection_status", () => active);
    c.core.handlePartial("list_quillory_upcoming_events", () => ({ authenticated: true, events: [] }));
    await mounted(c);
    expect(calls(c.core, "list_quillory_upcoming_events").length > 0).toBe(active);
  });
});

// The duties the coordinator's parts take on for it: each changes the
// arrangement only through the coordinator, which these scenarios show
// from the core's side.
async function ownerRecording(window: { id: string; url?: string; title?: string; platform?: string } = MEETING.window, c = fakeCore()) {
  c.resolve = owner;
  c.core.deliver("dazize-desktop-sdk-meeting-detected", { window });
  const e = await mounted(c);
  c.core.deliver("dazize-desktop-sdk-meeting-detected", { window });
  await settle();
  c.core.deliver("dazize-desktop-sdk-recording-started", { window: { id: "w1" } });
  await settle();
  expect(kind(e)).toBe("recording");
  return { c, e };
}

describe("taking a recording local", () => {
  it("while this desktop owns the capture: the cloud link is released, the SDK upload stops, and later ticks leave it local", async () => {
    const { c, e } = await ownerRecording();
    c.core.handle("force_local_capture", () => true);
    await c.core.emit("quillory-force-local-capture", { localRecordingId: "rec-1" });
    await settle();
    expect(calls(c.core, "force_local_capture").map((x) => x.args)).toEqual([{ localRecordingId: "rec-1" }]);
    expect(calls(c.core, "stop_dazize_desktop_recording").map((x) => x.args)).toEqual([{ request: { windowId: "w1" } }]);
    expect(c.core.emitted.filter((x) => x.event === "live-transcript-fallback-requested").map((x) => x.payload)).toEqual([{ recordingId: "rec-1" }]);
    expect(e.status()).toEqual({ kind: "local-only", reason: "forced-local", uploadReleased: true, localRecordingId: "rec-1" });
    const resolves = calls(c.core, "resolve_quillory_capture").length;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(e.status()).toMatchObject({ kind: "local-only", reason: "forced-local" });
    expect(calls(c.core, "resolve_quillory_capture")).toHaveLength(resolves);
    expect(calls(c.core, "start_dazize_desktop_recording")).toHaveLength(1);
    e.dispose();
  });

  it("with video while following a teammate: the SDK records the meeting window for this recording alone", async () => {
    const c = fakeCore();
    c.resolve = () => ({ role: "observer", canonicalRecordingPublicId: "pub-9", owner: { deviceLabel: "Ana's laptop", displayName: "Ana" }, leaseExpiresAt: inMs(30_000) });
    c.core.handle("force_local_capture", () => true);
    c.core.handlePartial("create_dazize_desktop_sdk_upload", () => ({ uploadToken: "up-local", recordingMode: "video" }));
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    const session = new MemoryStore();
    const e = await mounted(c, "main", session);
    c.core.deliver("dazize-desktop-sdk-meeting-detected", MEETING);
    await settle();
    expect(e.status()).toMatchObject({ kind: "shared-capture", source: "desktop", canRecordVideoLocally: true });
    await c.core.emit("quillory-force-local-capture", { localRecordingId: "rec-1", desktop: true });
    await settle();
    expect(calls(c.core, "force_local_capture").map((x) => x.args)).toEqual([{ localRecordingId: "rec-1", desktop: true }]);
    expect(calls(c.core, "start_dazize_desktop_recording").map((x) => x.args)).toEqual([{ request: { windowId: "w1", uploadToken: "up-local" }, localRecordingId: "rec-1" }]);
    c.core.deliver("dazize-desktop-sdk-recording-started", { window: { id: "w1" } });
    await settle();
    expect(e.status()).toMatchObject({ kind: "recording", mode: "video", recordingControlState: "recording" });
    expect(JSON.parse(session.getItem(CONTROL_STATE_KEY)!)).toMatchObject({ recordingId: "rec-1", windowId: "w1", scope: "forced-desktop", state: "recording" });
    e.dispose();
  });
});

describe("a bot sent from the dashboard", () => {
  it.each([
    ["the bot's answer is followed as its shared capture", (): Resolved => ({ role: "bot_canonical", canonicalRecordingId: "cr-b", canonicalRecordingPublicId: "pub-b", botStatus: "joining_call", liveTranscriptAvailable: false }), { kind: "shared-capture", source: "bot", recordingPublicId: "pub-b" }, 0],
    ["an owner answer makes this desktop the owner, whose lease beats", owner, { kind: "starting" }, 1],
  ] as const)("%s", async (_name, answer, status, heartbeats) => {
    const c = fakeCore();
    const sent = [{ joinUrl: ZOOM, localRecordingId: "rec-1" }];
    c.core.handle("take_pending_quillory_bot_sent", () => sent.shift() ?? null);
    c.resolve = answer;
    const e = await mounted(c);
    await vi.advanceTimersByTimeAsync(1_000);
    await settle();
    const requests = calls(c.core, "resolve_quillory_capture").map((x) => x.args.request as Record<string, unknown>);
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatchObject({ localRecordingId: "rec-1", meetingUrl: ZOOM, meetingPlatform: "zoom", claimId: null });
    expect(e.status()).toMatchObject(status);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(calls(c.core, "heartbeat_quillory_capture").map((x) => x.args)).toEqual(heartbeats ? [{ request: { claimId: "claim-1", claimToken: "tok-1" }, localRecordingId: "rec-1" }] : []);
    e.dispose();
  });
});

describe("the look for a bot sent from elsewhere", () => {
  it("comes on the second's beat, with the window's reading of the recording status, and ends with the window", async () => {
    // Mounted 400 ms into a second: the look comes just after the clock's
    // second turns, not a second after the mount.
    vi.setSystemTime(new Date("2026-03-02T10:00:00.400Z"));
    const c = fakeCore();
    const e = await mounted(c);
    const looks = () => calls(c.core, "take_pending_quillory_bot_sent").length;
    const first = looks();
    await vi.advanceTimersByTimeAsync(599);
    expect(looks()).toBe(first);
    await vi.advanceTimersByTimeAsync(10);
    expect(looks()).toBe(first + 1);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(looks()).toBe(first + 3);
    e.dispose();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(looks()).toBe(first + 3);
  });
});

describe("the owner's meeting window learns its link late", () => {
  it("resolves the claim again with the link, and the renewed claim is the one the lease beats with", async () => {
    const later = "https://zoom.us/j/999";
    // The window has no link yet; the recording's own row gives the meeting.
    const withRow = fakeCore();
    withRow.core.handlePartial("get_recording", () => ({ kind: "meeting", capture_mode: "audio", meeting_url: ZOOM }));
    const { c, e } = await ownerRecording({ id: "w1", title: "Standup" }, withRow);
    c.resolve = () => ({ ...owner(), claimId: "claim-2", claimToken: "tok-2" });
    c.core.deliver("dazize-desktop-sdk-meeting-updated", { window: { id: "w1", url: later, platform: "zoom" } });
    await settle();
    const last = calls(c.core, "resolve_quillory_capture").at(-1)!.args.request as Record<string, unknown>;
    expect(last).toMatchObject({ localRecordingId: "rec-1", meetingUrl: later, meetingPlatform: "zoom", claimId: "claim-1", claimToken: "tok-1" });
    await vi.advanceTimersByTimeAsync(12_000);
    expect(calls(c.core, "heartbeat_quillory_capture").at(-1)!.args).toEqual({ request: { claimId: "claim-2", claimToken: "tok-2" }, localRecordingId: "rec-1" });
    expect(kind(e)).toBe("recording");
    e.dispose();
  });
});

describe("the SDK recording ends under the owner", () => {
  it("reports the stop, says \"starting\", and the next tick resolves with the claim and records again", async () => {
    const { c, e } = await ownerRecording();
    c.core.deliver("dazize-desktop-sdk-recording-ended", { window: { id: "w1" } });
    await settle();
    expect(calls(c.core, "report_capture_recording_event").map((x) => (x.args.request as { event: string }).event)).toEqual(["started", "stopped"]);
    expect(kind(e)).toBe("starting");
    await vi.advanceTimersByTimeAsync(5_000);
    await settle();
    expect(calls(c.core, "resolve_quillory_capture").at(-1)!.args.request).toMatchObject({ localRecordingId: "rec-1", claimId: "claim-1" });
    expect(calls(c.core, "start_dazize_desktop_recording")).toHaveLength(2);
    e.dispose();
  });

  it("a restarting SDK ends the capture it held: the claim is released and the recording is attached afresh", async () => {
    const { c, e } = await ownerRecording();
    c.core.deliver("dazize-desktop-sdk-reinitializing", null);
    await settle();
    expect(calls(c.core, "release_quillory_capture").at(-1)!.args).toEqual({ request: { claimId: "claim-1", claimToken: "tok-1", reason: "error" } });
    expect(kind(e)).toBe("starting");
    e.dispose();
  });
});
