// The capture status chip: while a recording runs, what happens to the
// meeting's shared recording, with the actions that belong to each state.
// It reads the coordinator's status through the windows' mirror and
// refines a signed-out or no-workspace status with a slow check of its own.

import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { emit, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { deviceWord } from "../shell/platform";
import { readKey } from "../shell/storage";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";
import { cn } from "../ui/cn";
import { chipContent, sharedPopoverText, sharedPopoverTitle, type ChipTone, type DeviceTranscription } from "./capture-chip-content";
import { asCaptureStatus, INITIAL_CAPTURE_STATUS, type CaptureStatus } from "./capture-status";
import { useBotBehindDesktop } from "./capture-bot-check";

export const SIGN_IN_RECHECK_MS = 15_000;
const NAVIGATION_DELAYS_MS = [100, 400, 900, 1500, 2200];

/** The coordinator's status as this window last heard it. */
export function useMirroredCaptureStatus(): CaptureStatus {
  const [status, setStatus] = useState<CaptureStatus>(INITIAL_CAPTURE_STATUS);
  const asked = useRef(false);
  useListen("dazize-video-status", ({ payload }) => {
    const s = asCaptureStatus(payload);
    if (s) setStatus(s);
  }, "DazizeVideo");
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    // The listener registers first; the request goes out once it can be answered.
    const t = setTimeout(() => void emit("dazize-video-status-request").catch(() => {}), 0);
    return () => clearTimeout(t);
  }, []);
  return status;
}

/** A signed-out or no-workspace status, rechecked every 15 s: "checking-cloud" once the cloud is reachable. */
export function useSignInRecheck(status: CaptureStatus): CaptureStatus {
  const [answer, setAnswer] = useState<{ authenticated: boolean; workspace: boolean } | null>(null);
  const [contextCounter, setContextCounter] = useState(0);
  const watching = status.kind === "local-only" && (status.reason === "signed-out" || status.reason === "no-workspace");
  useListen("quillory-auth-changed", () => setContextCounter((c) => c + 1), "DazizeVideo");
  useListen("quillory-workspace-changed", () => setContextCounter((c) => c + 1), "DazizeVideo");
  useEffect(() => {
    setAnswer(null);
    if (!watching) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const check = async () => {
      try {
        const st = await invoke("get_dazize_desktop_recording_status");
        if (live && typeof st.authenticated === "boolean") setAnswer({ authenticated: st.authenticated, workspace: (st.workspace ?? "").trim() !== "" });
      } catch {
        // Checked again below.
      }
      if (live) timer = setTimeout(() => void check(), SIGN_IN_RECHECK_MS);
    };
    void check();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [watching, contextCounter]);
  if (!watching || !answer) return status;
  const reason = answer.authenticated ? (answer.workspace ? "checking-cloud" : "no-workspace") : "signed-out";
  return { ...status, reason } as CaptureStatus;
}

async function openDashboardThen(event: "open-settings-modal" | "select-recording", payload: unknown): Promise<void> {
  await invoke("open_dashboard_window").catch(() => {});
  for (const delay of NAVIGATION_DELAYS_MS) setTimeout(() => void emit(event, payload).catch(() => {}), delay);
}

const TONE_CLASS: Record<ChipTone, string> = {
  active: "bg-[var(--ql-surface-brand)] text-white",
  pending: "bg-[var(--ql-surface-hover)] text-[var(--ql-fg-primary)]",
  muted: "bg-[var(--ql-surface-hover)] text-[var(--ql-fg-secondary)]",
  error: "bg-[var(--ql-fg-destructive)] text-white",
};

export interface CaptureChipProps {
  /** The status to show (default: the mirrored one). */
  status?: CaptureStatus;
  compact?: boolean;
  hostedTranscriptStopped?: boolean;
  deviceTranscription?: DeviceTranscription;
  inSlackHuddle?: boolean;
  sharedRecordingCompleted?: boolean;
  transcriptRequested?: boolean;
  onLinkMeeting?: () => void;
}

export function CaptureChip(props: CaptureChipProps) {
  const mirrored = useMirroredCaptureStatus();
  const status = useBotBehindDesktop(useSignInRecheck(props.status ?? mirrored));
  const [now, setNow] = useState(() => Date.now());
  const timed = status.kind === "shared-capture" && (status.sharedCaptureEndedAtMs !== null || status.recordingPausedAt !== null);
  useEffect(() => {
    if (!timed) return;
    const t = setInterval(() => setNow(Date.now()), status.kind === "shared-capture" && status.sharedCaptureEndedAtMs !== null ? 5000 : 30_000);
    return () => clearInterval(t);
  }, [timed, status]);
  const device = deviceWord();
  const content = chipContent({ ...props, status, device, now });
  const localId = "localRecordingId" in status ? (status.localRecordingId ?? null) : null;
  const name = chipAccessibleName(status, content, props.compact === true);
  const chip = (
    <span
      data-testid="capture-chip"
      data-kind={status.kind}
      data-tone={content.tone}
      title={content.description}
      aria-label={name}
      className={cn("t-caption inline-flex items-center gap-1 rounded-[var(--ql-radius-pill)] px-2 py-0.5", TONE_CLASS[content.tone])}
    >
      {content.tone === "pending" && <Loader2 className="size-3 animate-spin" aria-hidden />}
      {!props.compact && <span className={cn(content.tone === "pending" && "animate-pulse")}>{content.label}</span>}
    </span>
  );
  const popover = popoverFor(status, props, device, now, localId);
  if (props.compact || !popover) {
    const action =
      status.kind === "local-only" && status.reason === "signed-out"
        ? () => void openDashboardThen("open-settings-modal", { tab: "account" })
        : localId
          ? () => void openDashboardThen("select-recording", { id: localId })
          : undetectedNeedsCheck(status)
            ? () => void invoke("open_dashboard_window").catch(() => {})
            : null;
    return action ? (
      <button type="button" className="inline-flex" onClick={action} aria-label={name}>
        {chip}
      </button>
    ) : (
      chip
    );
  }
  return (
    <Popover>
      <PopoverTrigger asChild>
        <button type="button" className="inline-flex" aria-label={name}>
          {chip}
        </button>
      </PopoverTrigger>
      <PopoverContent className="w-80 p-4" data-testid="capture-chip-popover">
        {popover}
      </PopoverContent>
    </Popover>
  );
}

/** An undetected meeting the user can act on: link it, or grant what detection needs. */
function undetectedNeedsCheck(status: CaptureStatus): status is Extract<CaptureStatus, { kind: "undetected" }> {
  return status.kind === "undetected" && (status.needsMeetingLink || status.missingPermissions.length > 0);
}

/** The chip's words for assistive technology. */
export function chipAccessibleName(status: CaptureStatus, content: { label: string; description: string }, compact: boolean): string {
  if (status.kind === "local-only" && status.reason === "signed-out") return "Recording locally — sign in to Quillory for video";
  // In the bar a shared capture's click opens its recording, where it can be made local.
  if (compact && status.kind === "shared-capture") return `${content.label}. Open the recorder to record locally instead.`;
  return `${content.label}. ${content.description}`;
}

function popoverFor(status: CaptureStatus, props: CaptureChipProps, device: string, now: number, localId: string | null) {
  if (undetectedNeedsCheck(status)) {
    return (
      <div className="flex flex-col gap-2">
        <div className="t-body-strong">Check this meeting&apos;s recording</div>
        {status.needsMeetingLink ? (
          <p className="t-body">This recording has no meeting link yet. Link the meeting to check its existing Quillory bot. Your local recording continues.</p>
        ) : (
          // This desktop has no privacy page to send the user to: the
          // meeting link is the way to the bot from here.
          <p className="t-body">Automatic meeting detection cannot see the meeting window on this desktop. Link the meeting to check its existing Quillory bot. Your local recording continues.</p>
        )}
        {props.onLinkMeeting && <ChipButton onClick={props.onLinkMeeting}>Link meeting</ChipButton>}
      </div>
    );
  }
  if (status.kind === "local-only" && status.reason === "signed-out") {
    return (
      <div className="flex flex-col gap-2">
        <div className="t-body-strong">Want video?</div>
        <p className="t-body">You&apos;re recording locally. Sign in to Quillory to also record video of your meetings to the cloud.</p>
        <ChipButton onClick={() => void openDashboardThen("open-settings-modal", { tab: "account" })}>Sign in to Quillory</ChipButton>
      </div>
    );
  }
  if (status.kind === "local-only" && status.reason === "missing-meeting-link") {
    return (
      <div className="flex flex-col gap-2">
        <div className="t-body-strong">Record this meeting</div>
        <p className="t-body">Audio is being saved on this {device}. You can record video from the meeting window, or link the meeting to use its shared recording.</p>
        {localId && status.canRecordVideoLocally && <LocalVideoControl recordingId={localId} disabled={false} />}
        {props.onLinkMeeting && <ChipButton onClick={props.onLinkMeeting}>Link meeting</ChipButton>}
        {localId && <ChipButton onClick={() => void switchToLocal(localId)}>Keep local audio</ChipButton>}
      </div>
    );
  }
  if (status.kind !== "shared-capture") return null;
  const completed = props.sharedRecordingCompleted === true;
  const autoUpload = readKey("auto_upload") !== "false";
  const control = status.recordingControlState;
  return (
    <div className="flex flex-col gap-2">
      <div className="t-body-strong">{sharedPopoverTitle(status, completed, now)}</div>
      <p className="t-body">{sharedPopoverText(status, completed, now, device)}</p>
      {status.recordingPublicId && <ChipButton onClick={() => void openInQuillory(status.recordingPublicId!)}>Open in Quillory</ChipButton>}
      {!completed && status.localRecordingId && status.canRecordVideoLocally && (
        <LocalVideoControl recordingId={status.localRecordingId} disabled={control !== null && control !== "recording"} />
      )}
      {status.localRecordingId && <ChipButton onClick={() => void switchToLocal(status.localRecordingId!)}>Switch to local</ChipButton>}
      <p className="t-caption text-[var(--ql-fg-secondary)]">
        {props.deviceTranscription === "audio-only"
          ? "Audio is already being saved locally. On-device transcription is unavailable right now."
          : status.liveTranscriptStreaming
            ? "Audio is already being saved locally. Switching uses this device’s transcription when available."
            : "Local is already transcribing by default right now."}{" "}
        {autoUpload
          ? `Keeps this recording on your ${device} and uploads it to Quillory as its own call. This recording stops following the shared one.`
          : `Keeps this recording on your ${device}. Auto-upload is off, so it stays local until you upload it from the recording page. This recording stops following the shared one.`}
      </p>
    </div>
  );
}

async function openInQuillory(publicId: string): Promise<void> {
  const { webAppBase, joinUrl } = await import("../shell/cloud-links");
  await invoke("open_url", { url: joinUrl(await webAppBase(), `/calls/${publicId}`) } as never).catch(() => {});
}

async function switchToLocal(localRecordingId: string): Promise<void> {
  await emit("quillory-force-local-capture", { localRecordingId }).catch((error) => console.error("[DazizeVideo] Failed to request a local recording", error));
}

function ChipButton({ children, onClick, disabled }: { children: React.ReactNode; onClick(): void; disabled?: boolean }) {
  return (
    <button type="button" disabled={disabled} onClick={onClick} className="t-body-strong rounded-[var(--ql-radius-pill)] px-3 py-1.5 text-left hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
      {children}
    </button>
  );
}

/** "Record video locally": a first press asks, the second sends the request. */
export function LocalVideoControl({ recordingId, disabled }: { recordingId: string; disabled: boolean }) {
  const [confirming, setConfirming] = useState(false);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setConfirming(false);
    setStarting(false);
    setError(null);
  }, [recordingId]);
  useListen<{ localRecordingId?: unknown; message?: unknown }>("dazize-desktop-fallback-error", ({ payload }) => {
    if (payload?.localRecordingId !== recordingId) return;
    setStarting(false);
    setError(typeof payload.message === "string" ? payload.message : null);
  }, "DazizeVideo");
  const press = () => {
    if (!confirming) return setConfirming(true);
    setStarting(true);
    setError(null);
    emit("quillory-force-local-capture", { localRecordingId: recordingId, desktop: true }).catch(() => {
      setStarting(false);
      setError("Could not reach the recorder. Try again.");
    });
  };
  return (
    <div className="flex flex-col gap-1">
      <ChipButton onClick={press} disabled={disabled || starting}>
        {starting ? "Starting video…" : confirming ? "Start video recording" : "Record video locally"}
      </ChipButton>
      <p className="t-caption text-[var(--ql-fg-secondary)]">
        {confirming
          ? "Video recording uses additional credits compared with audio transcription. Capture video and audio from this meeting window, starting now, and upload to Quillory? Your saved audio stays available. This creates your own recording even if a bot or teammate also records."
          : "Record video and audio from this meeting window. Additional credits apply."}
      </p>
      {error && <p className="t-caption text-[var(--ql-fg-destructive)]">{error}</p>}
    </div>
  );
}
