// The chip's slow look at the cloud recording behind a shared capture. A
// teammate's desktop that told the cloud neither its device nor its
// owner's name may in fact be the workspace's bot: when the cloud
// recording has a live bot, the chip shows the capture as the bot's, with
// the bot status it just read. For a capture that already is the bot's,
// the same read keeps its bot status fresh, which the "waiting to be
// admitted" row depends on.

import { useEffect, useState } from "react";
import { invoke } from "../shell/bridge";
import type { RecordingDetailReply } from "../shell/generated/commands";
import { useListen } from "../shell/listeners";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { asCloudRecording } from "../workspace/workspace-model";
import { liveState } from "../workspace/workspace-recordings-model";
import type { CaptureStatus, SharedCaptureStatus } from "./capture-status";

export const BOT_CHECK_MS = 15_000;

interface BotSeen {
  /** The capture and context the answer belongs to. */
  key: string;
  botStatus: string;
  confirmedAtMs: number;
}

const unnamed = (s: SharedCaptureStatus) => !s.owner || (!s.owner.deviceLabel?.trim() && !s.owner.displayName?.trim());

/** The capture whose cloud recording the chip reads, or null. */
function watchedPublicId(status: CaptureStatus): string | null {
  if (status.kind !== "shared-capture" || !status.recordingPublicId) return null;
  if (status.source === "desktop" && !unnamed(status)) return null;
  return status.recordingPublicId;
}

/** The live bot's status in a recording detail answer, or null when the recording has no live bot. */
export function liveBotStatus(answer: RecordingDetailReply, publicId: string, now: number): string | null {
  if (!answer.authenticated) return null;
  const recording = asCloudRecording(answer.recording);
  if (!recording || (recording.publicId && recording.publicId !== publicId)) return null;
  if (!liveState(recording, now)) return null;
  const bot = (answer.recording?.status?.bot ?? "").trim();
  return bot || null;
}

/** `status` as the chip shows it once the cloud recording behind it was read. */
export function useBotBehindDesktop(status: CaptureStatus): CaptureStatus {
  const publicId = watchedPublicId(status);
  const [seen, setSeen] = useState<BotSeen | null>(null);
  const [contextCounter, setContextCounter] = useState(0);
  useListen("quillory-auth-changed", () => setContextCounter((c) => c + 1), "DazizeVideo");
  useListen("quillory-workspace-changed", () => setContextCounter((c) => c + 1), "DazizeVideo");
  const key = publicId ? `${publicId}|${workspaceContextKey()}|${contextCounter}` : null;
  useEffect(() => {
    setSeen(null);
    const context = workspaceContext();
    if (!publicId || !key || !context.workspaceId.trim()) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const check = async () => {
      try {
        const answer = await invoke("get_quillory_recording_detail", { request: { context, recordingId: publicId } });
        const now = Date.now();
        const bot = liveBotStatus(answer, publicId, now);
        if (live) setSeen(bot ? { key, botStatus: bot, confirmedAtMs: now } : null);
      } catch {
        // Read again below.
      }
      if (live) timer = setTimeout(() => void check(), BOT_CHECK_MS);
    };
    void check();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [publicId, key]);
  if (status.kind !== "shared-capture" || !seen || seen.key !== key) return status;
  return { ...status, source: "bot", botStatus: seen.botStatus, botStatusConfirmedAtMs: seen.confirmedAtMs };
}
