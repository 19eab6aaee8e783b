// A live meeting that a shared cloud capture (the meeting bot or a
// teammate's recorder) also records: the "Shared call" row with the cloud
// recording's times and state, and the banner that says the shared call
// ended while this device still records.

import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke, type CommandReplies, type PartialReply } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { deviceWord } from "../shell/platform";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";

export const SHARED_CALL_POLL_MS = 30_000;

/** The capture coordination state, as far as the detail page reads it. */
export interface SharedCaptureState {
  kind: string;
  localRecordingId?: string | null;
  recordingPublicId?: string | null;
  reason?: string | null;
  source?: string | null;
  recordingControlState?: string | null;
}

export interface SharedCall {
  startedAt: number | null;
  completedAt: number | null;
  endedSuccessfully: boolean;
}

/** The cloud recording's public id this live page follows, or null. */
export function sharedCallPublicId(state: SharedCaptureState | null, live: boolean, recordingId: string): string | null {
  if (!live || !state || state.localRecordingId !== recordingId) return null;
  const shared = state.kind === "shared-capture" || (state.kind === "local-only" && (state.reason === "meeting-ended" || state.reason === "no-meeting"));
  const id = (state.recordingPublicId ?? "").trim();
  return shared && id ? id : null;
}

/** The shared call from a recording detail answer, or null when it does not count. */
export function sharedCallFrom(a: PartialReply<CommandReplies["get_quillory_recording_detail"]> | null, publicId: string, now: number = Date.now()): SharedCall | null {
  if (!a || typeof a !== "object") return null;
  if (a.authenticated !== true || !a.recording || a.recording.publicId !== publicId) return null;
  const valid = (v: string | null | undefined) => {
    const ms = typeof v === "string" ? Date.parse(v) : NaN;
    return Number.isFinite(ms) && ms > 0 && ms <= now ? ms : null;
  };
  const startedAt = valid(a.recording.startedAt);
  const completedAt = valid(a.recording.completedAt);
  if (startedAt === null && completedAt === null) return null;
  const bot = typeof a.recording.status?.bot === "string" ? a.recording.status.bot.trim().toLowerCase() : "";
  return { startedAt, completedAt, endedSuccessfully: completedAt !== null && bot === "done" };
}

const CONTROL_SUFFIX: Record<string, string> = { paused: " · Paused", pausing: " · Pausing", resuming: " · Resuming", uncertain: " · Check recording" };

export function sharedCallSuffix(call: SharedCall, state: SharedCaptureState | null): string {
  if (call.endedSuccessfully) return " · Ended";
  if (call.completedAt !== null) return " · Capture stopped";
  if (state?.kind === "shared-capture" && state.recordingControlState && CONTROL_SUFFIX[state.recordingControlState]) return CONTROL_SUFFIX[state.recordingControlState]!;
  return " · Recording";
}

const time = (ms: number) => new Date(ms).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit", hour12: true });

/** Follows the shared call of a live page: at once, every 30 s, and when the account or workspace changes. */
export function useSharedCall(state: SharedCaptureState | null, live: boolean, recordingId: string): SharedCall | null {
  const publicId = sharedCallPublicId(state, live, recordingId);
  const [call, setCall] = useState<{ key: string; call: SharedCall } | null>(null);
  const [generation, setGeneration] = useState(0);
  const inFlight = useRef(false);
  const bump = () => setGeneration((g) => g + 1);
  useListen("quillory-auth-changed", bump, "RecordingDetail", { enabled: publicId !== null });
  useListen("quillory-workspace-changed", bump, "RecordingDetail", { enabled: publicId !== null });
  useEffect(() => {
    const context = workspaceContext();
    if (!publicId || !context.workspaceId.trim()) return;
    const key = `${publicId}|${workspaceContextKey(context)}`;
    let current = true;
    const read = () => {
      if (inFlight.current) return;
      inFlight.current = true;
      invoke("get_quillory_recording_detail", { request: { context, recordingId: publicId } })
        .then((answer) => current && setCall({ key, call: sharedCallFrom(answer, publicId) ?? { startedAt: null, completedAt: null, endedSuccessfully: false } }))
        .catch(() => {})
        .finally(() => {
          inFlight.current = false;
        });
    };
    read();
    const t = setInterval(read, SHARED_CALL_POLL_MS);
    return () => {
      current = false;
      clearInterval(t);
    };
  }, [publicId, generation]);
  if (!publicId || !call || call.key !== `${publicId}|${workspaceContextKey()}` || call.call.startedAt === null) return null;
  return call.call;
}

export function SharedCallRowValue({ call, state, clock }: { call: SharedCall; state: SharedCaptureState | null; clock: number }) {
  return (
    <span data-testid="shared-call">
      {time(call.startedAt!)} → {time(call.completedAt ?? clock)}
      {sharedCallSuffix(call, state)}
    </span>
  );
}

export function SharedCallBanner({ onStop, stopping }: { onStop(): void; stopping: boolean }) {
  const device = deviceWord();
  return (
    <div role="status" data-testid="shared-call-banner" className="flex flex-wrap items-center gap-2 rounded-[12px] bg-[var(--ql-surface-warning,#fff4d6)] p-3">
      <span className="flex-1">
        <span className="t-body-strong block">Shared call ended. This {device} is still recording.</span>
        <span className="t-body-sm block">Stop the local recording when you are done to save this copy.</span>
      </span>
      <button type="button" disabled={stopping} onClick={onStop} className="t-label inline-flex items-center gap-1 rounded-full bg-[var(--ql-fg-destructive,#c62828)] px-3 py-1 text-white disabled:opacity-60">
        {stopping && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
        {stopping ? "Stopping…" : "Stop local recording"}
      </button>
    </div>
  );
}
