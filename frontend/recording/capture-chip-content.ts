// What the capture status chip says for a capture status: its label, tone
// and description (the first matching row wins), and the small rules it
// reads them by. Pure, so that the whole table is tested in one place.

import type { PlatformName } from "../shell/platform";
import { meetingAppName, meetingPlatform, type CaptureStatus, type SharedCaptureStatus } from "./capture-status";
import { videoPermissionWords, videoUnconfirmedWords } from "./video-capture-words";

export type ChipTone = "active" | "pending" | "muted" | "error";
export type DeviceTranscription = "configured" | "on-device-fallback" | "audio-only" | null;

export interface ChipInput {
  status: CaptureStatus;
  hostedTranscriptStopped?: boolean;
  deviceTranscription?: DeviceTranscription;
  inSlackHuddle?: boolean;
  sharedRecordingCompleted?: boolean;
  transcriptRequested?: boolean;
  /** The platform's word for this computer ("PC", "Mac", "device"). */
  device: string;
  /** Which desktop's words the video warnings use; the browser's own by default. */
  platform?: PlatformName;
  now: number;
}

export interface ChipContent {
  label: string;
  tone: ChipTone;
  description: string;
}

export const BOT_WAITING_MS = 180_000;
export const SHARED_END_SETTLE_MS = 45_000;
export const BOT_PAUSE_WARNING_MS = 3_000_000;

const busy = (c: string | null | undefined) => c === "paused" || c === "pausing" || c === "resuming";

export function botWaitingToBeAdmitted(s: SharedCaptureStatus, now: number): boolean {
  return (
    s.source === "bot" &&
    s.botStatus !== "in_call_recording" &&
    s.botStatus !== "done" &&
    !s.liveTranscriptStreaming &&
    s.botStatusConfirmedAtMs !== null &&
    now - s.botStatusConfirmedAtMs < BOT_WAITING_MS
  );
}

export function sharedCaptureEndedForGood(s: SharedCaptureStatus, now: number): boolean {
  return s.sharedCaptureEndedAtMs !== null && !busy(s.recordingControlState) && now - s.sharedCaptureEndedAtMs >= SHARED_END_SETTLE_MS;
}

export function botPauseWarning(s: SharedCaptureStatus, now: number): boolean {
  return s.source === "bot" && s.recordingControlState === "paused" && s.recordingPausedAt !== null && now - s.recordingPausedAt >= BOT_PAUSE_WARNING_MS;
}

function localOnlyDescription(reason: string, uploadReleased: boolean | undefined, device: string): string {
  switch (reason) {
    case "no-meeting":
      return "Recording locally. Join a meeting and Quillory will start capturing video automatically.";
    case "slack-huddle":
      return `In a Slack huddle. Recording audio on this ${device}. No bot needs to join.`;
    case "meeting-ended":
      return "Meeting ended — the cloud video was saved to Quillory. Still recording locally.";
    case "signed-out":
      return "Recording locally. Sign in to Quillory to record video of your meetings to the cloud.";
    case "no-workspace":
      return "Recording locally. Select a Quillory workspace to record video to the cloud.";
    case "checking-cloud":
      return "Recording locally. Quillory is checking the connection to this meeting.";
    case "feature-off":
      return "Recording locally. Turn on Video Meeting Recording in Settings to capture video to the cloud.";
    case "unavailable":
      return "Recording locally. Video meeting recording isn't available for this workspace yet.";
    case "missing-meeting-link":
      return `Recording audio on this ${device}. Link this meeting for shared recording, or record video from its window.`;
    case "forced-local":
      return uploadReleased === false
        ? `Recording on this ${device}. Your copy is saving locally, but the shared meeting recording still holds this slot in Quillory — upload it yourself from the recording afterwards.`
        : `Recording on this ${device}. This recording is yours — it will upload to Quillory on its own and is no longer waiting on the shared meeting recording.`;
    default:
      return "Recording locally.";
  }
}

const LIVE_SUFFIX: Record<string, string> = {
  "on-device-fallback": " Your device stopped its own cloud transcription of the same meeting and is transcribing on-device as a local backup.",
  "audio-only": " Your device stopped its own cloud transcription of the same meeting and has no on-device engine, so it is recording audio only — the audio is still saved.",
};

export function chipContent(input: ChipInput): ChipContent {
  const { status: s, device } = input;
  const completed = input.sharedRecordingCompleted === true;
  const slack = input.inSlackHuddle === true || (s.kind === "local-only" && s.reason === "slack-huddle");
  const endedText = `The shared call has ended. This ${device} is still recording until you stop the local copy.`;
  if (!completed && slack && ((s.kind === "local-only" && s.reason !== "forced-local") || s.kind === "starting" || s.kind === "undetected")) {
    return { label: "In Slack huddle", tone: "active", description: `Recording audio from this Slack huddle on this ${device}. No bot needs to join.` };
  }
  switch (s.kind) {
    case "local-only": {
      if (completed) return { label: "Shared call ended", tone: "muted", description: endedText };
      const labels: Record<string, string> = {
        "meeting-ended": "Cloud video saved",
        "forced-local": `Recording on this ${device}`,
        "missing-meeting-link": `Audio on this ${device}`,
        "checking-cloud": "Checking cloud",
      };
      return {
        label: labels[s.reason] ?? "Local only",
        tone: s.reason === "checking-cloud" ? "pending" : "muted",
        description: localOnlyDescription(s.reason, s.uploadReleased, device),
      };
    }
    case "idle":
      return s.mode === "video"
        ? { label: "Video ready", tone: "pending", description: "Quillory video is ready and waiting for a meeting window" }
        : { label: "Audio ready", tone: "pending", description: "Quillory audio (cloud) is ready and waiting for a meeting window" };
    case "starting":
      return s.recordingControlState === "pausing"
        ? { label: "Pausing cloud capture", tone: "pending", description: "Waiting for every Quillory recording source to confirm Pause." }
        : { label: "Connecting", tone: "pending", description: "Connecting to Quillory video…" };
    case "recording": {
      const c = s.recordingControlState;
      if (c === "paused") return { label: "Cloud paused", tone: "muted", description: "Quillory cloud capture and its live transcript are paused." };
      if (c === "pausing" || c === "resuming") {
        return {
          label: c === "pausing" ? "Pausing cloud capture" : "Resuming cloud capture",
          tone: "pending",
          description: "Waiting for every Quillory recording source to confirm the requested state.",
        };
      }
      if (c === "uncertain") {
        return { label: "Check cloud recording", tone: "error", description: "Quillory could not confirm whether cloud capture is paused. Use Resume or Stop before continuing." };
      }
      if (s.mode === "video" && s.videoWarning) {
        return s.videoWarning === "permission"
          ? { label: "Video permission needed", tone: "error", description: videoPermissionWords("chip", input.platform) }
          : {
              label: "Check video capture",
              tone: "error",
              description: videoUnconfirmedWords("chip", input.platform),
            };
      }
      if (s.mode !== "video") return { label: "Audio (cloud)", tone: "active", description: "Recording audio to Quillory (cloud)" };
      if (!s.videoCapturing) return { label: "Video connecting", tone: "pending", description: "Recording audio to Quillory — waiting for video frames to start flowing" };
      return { label: "Video + audio", tone: "active", description: "Recording video + audio to Quillory" };
    }
    case "shared-capture":
      return sharedContent(s, input, completed, endedText);
    case "uploading":
      return { label: "Uploading", tone: "pending", description: "Uploading to Quillory…" };
    case "undetected":
      if (s.missingPermissions.length > 0) {
        return { label: "Meeting detection needs permission", tone: "error", description: "Recording locally. Allow meeting detection in Privacy settings, or link this meeting to check its Quillory bot." };
      }
      if (s.needsMeetingLink) {
        return { label: "Link to check bot", tone: "muted", description: "Recording locally. Link this meeting so Quillory can check whether its bot is already recording the call." };
      }
      if (s.lostCapture) {
        return {
          label: "Bring meeting to front",
          tone: "error",
          description:
            "Quillory lost sight of the meeting window — recording locally. Covering it with another window is fine, but minimizing it or switching to a full-screen app (a separate Space) stops video. Bring the meeting window back to this Space to resume cloud video.",
        };
      }
      return {
        label: "Connecting to meeting",
        tone: "pending",
        description: "Still connecting to the meeting window — recording locally in the meantime. If the meeting is minimized or on another Space, bring it back to this Space to start cloud video.",
      };
    case "lease-lost":
      return {
        label: "Reconnecting team recording…",
        tone: "pending",
        description:
          "Lost contact with Quillory while recording this meeting for your workspace. Cloud capture is paused while reconnecting — a teammate may have taken over. Your local recording is unaffected.",
      };
    case "takeover":
      return {
        label: "Took over team recording",
        tone: "active",
        description: "A teammate's recorder dropped out, so this device started recording to keep your workspace's team recording going. Stop it any time from the recorder bar.",
      };
    case "failed":
      return { label: "Cloud unavailable", tone: "error", description: `Cloud video unavailable — recording locally. ${s.reason}` };
  }
}

function sharedContent(s: SharedCaptureStatus, input: ChipInput, completed: boolean, endedText: string): ChipContent {
  const now = input.now;
  if (completed) return { label: "Shared call ended", tone: "muted", description: endedText };
  if (sharedCaptureEndedForGood(s, now)) {
    return {
      label: "Cloud recording stopped",
      tone: "error",
      description: `The recording Quillory was keeping for this meeting stopped, and nothing took its place — nothing is being recorded to Quillory right now. Your ${input.device} is still recording this call, so you can keep your own copy instead.`,
    };
  }
  if (s.source === "bot") {
    const c = s.recordingControlState;
    if (c === "paused") {
      return botPauseWarning(s, now)
        ? { label: "Bot pause may time out soon", tone: "error", description: "The Quillory bot has been paused for about 50 minutes. Resume soon: it may leave the meeting after a long paused interval." }
        : { label: "Bot paused", tone: "muted", description: "The Quillory bot is still in the meeting, but its audio, video, and live transcript are paused." };
    }
    if (c === "pausing" || c === "resuming") {
      return { label: c === "pausing" ? "Pausing bot" : "Resuming bot", tone: "pending", description: "Waiting for the Quillory bot to confirm the requested recording state." };
    }
    if (c === "uncertain") return { label: "Check bot recording", tone: "error", description: "Quillory could not confirm whether the bot is paused. Use Resume or Stop before continuing." };
    if (botWaitingToBeAdmitted(s, now)) {
      return {
        label: `Bot joining — admit it in ${meetingAppName(meetingPlatform(s.meetingUrl))}`,
        tone: "pending",
        description:
          "The Quillory bot has this meeting reserved but has not started recording — it may be waiting to be admitted. Let it into the call; until then the transcript you are reading is transcribed on this device.",
      };
    }
    if (input.transcriptRequested) {
      if (input.hostedTranscriptStopped) {
        return {
          label: "Bot recording · transcript stopped",
          tone: "error",
          description: "The Quillory bot's online transcript stopped. Everything from here on is transcribed on this device, and the bot's text is not kept in the local transcript.",
        };
      }
      if (s.liveTranscriptStreaming) {
        return {
          label: "Bot recording · live transcript",
          tone: "active",
          description:
            "The Quillory bot is recording this meeting, and the transcript you are reading is the bot's, streamed from Quillory online." + (LIVE_SUFFIX[input.deviceTranscription ?? ""] ?? ""),
        };
      }
      if (s.liveTranscriptAvailable) {
        return {
          label: "Bot recording · transcript connecting",
          tone: "pending",
          description:
            "The Quillory bot is recording this meeting. Waiting for its online transcript — the first text usually takes a minute or two after the bot joins. Until it arrives, the transcript you are reading is transcribed on this device; it switches to the bot’s automatically.",
        };
      }
      return {
        label: "Bot recording · waiting for transcript",
        tone: "muted",
        description:
          "The Quillory bot is recording this meeting, but its online transcript has not sent text here yet. The transcript you are reading is transcribed on this device; if the bot’s transcript starts arriving, the view switches to it automatically.",
      };
    }
    return { label: "Bot recording", tone: "active", description: "The Quillory bot is connected and recording this meeting. Open Transcript to view live text." };
  }
  const deviceLabel = s.owner?.deviceLabel ?? null;
  const displayName = s.owner?.displayName ?? null;
  const known = deviceLabel !== null || displayName !== null;
  return {
    label: known ? "Teammate recording" : "Shared recording",
    tone: "active",
    description: known
      ? `${deviceLabel ?? displayName} is already recording this meeting for your workspace.`
      : "Quillory has a shared recording for this call. Its recording source has not been confirmed yet.",
  };
}

/** The title of a shared capture's popover (first matching). */
export function sharedPopoverTitle(s: SharedCaptureStatus, completed: boolean, now: number): string {
  if (completed) return "Shared call ended";
  if (sharedCaptureEndedForGood(s, now)) return "Nothing is recording to Quillory";
  if (s.source === "bot") {
    const titles: Record<string, string> = { paused: "The Quillory bot is paused", pausing: "Pausing the Quillory bot", resuming: "Resuming the Quillory bot", uncertain: "Check the Quillory bot" };
    if (s.recordingControlState && titles[s.recordingControlState]) return titles[s.recordingControlState]!;
    if (botWaitingToBeAdmitted(s, now)) return "The bot is waiting to be let in";
    return "The Quillory bot has this call";
  }
  return s.owner?.deviceLabel || s.owner?.displayName ? "A teammate is recording this call" : "This call has a shared recording";
}

/** The text of a shared capture's popover (first matching). */
export function sharedPopoverText(s: SharedCaptureStatus, completed: boolean, now: number, device: string): string {
  if (completed) return `The shared call has finished in Quillory. This ${device} is still recording a separate local copy until you stop it.`;
  if (sharedCaptureEndedForGood(s, now)) {
    return `The recording Quillory had for this meeting stopped, and nothing took its place — so the call in Quillory ends where it stopped. Your ${device} has been recording the whole time; keep that copy to get the full call.`;
  }
  if (s.source === "bot") {
    if (s.recordingControlState === "paused") return "The Quillory bot is still in the meeting, but its audio, video, and live transcript are paused.";
    if (botWaitingToBeAdmitted(s, now)) {
      return `Until someone admits it in ${meetingAppName(meetingPlatform(s.meetingUrl))}, nothing is being recorded to Quillory. Your ${device} is still capturing this call — you can keep that recording instead.`;
    }
    return "Recording and transcript continue in Quillory — during the call and after it ends.";
  }
  if (s.owner?.deviceLabel || s.owner?.displayName) return `Their recording is the one that goes to Quillory. Your ${device} is still capturing this call, so you can keep your own copy instead.`;
  return `Quillory has a shared recording for this call. Your ${device} is also saving a local copy. We have not confirmed whether the shared recording comes from a bot or another device.`;
}
