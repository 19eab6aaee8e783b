// The recording's media and transcript as its page shows them: what it
// captured, the addresses of its audio, screen and camera files, the
// player's state, the transcript lines, and the first load, whose skeleton
// shows only when it takes a while. Loaded on arrival and whenever the live
// flag changes; after a stop the media is asked for a few times while its
// files settle.

import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { assetUrl } from "../shell/asset-url";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import type { PlayerState } from "./media";
import { structuredLines, textLines, type TranscriptLine } from "./transcript-lines";

export const MEDIA_RETRIES = 5;
export const MEDIA_RETRY_MS = 500;
export const SKELETON_DELAY_MS = 180;

export async function pathOf(cmd: "get_recording_audio_path" | "get_recording_video_path" | "get_recording_camera_video_path", recordingId: string): Promise<string | null> {
  const path = await invoke(cmd, { recordingId });
  return typeof path === "string" && path.length > 0 ? path : null;
}

export function useRecordingMedia({
  id,
  live,
  recordingRef,
  alive,
  loadNotes,
}: {
  id: string;
  live: boolean;
  /** The page's record as it is now. */
  recordingRef: RefObject<LocalRecording>;
  /** False once the page went away: answers after that are dropped. */
  alive: RefObject<boolean>;
  loadNotes(text: string): void;
}) {
  const recording = recordingRef.current;
  const [loading, setLoading] = useState(!live);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [showSkeleton, setShowSkeleton] = useState(false);
  const [captureMode, setCaptureMode] = useState(recording.capture_mode || "audio");
  const [audioAddress, setAudioAddress] = useState<string | null>(null);
  // Why the audio cannot be played, for the address it was said of.
  const [audioFailure, setAudioFailure] = useState<{ address: string; reason: string } | null>(null);
  const [videoAddress, setVideoAddress] = useState<string | null>(null);
  const [cameraAddress, setCameraAddress] = useState<string | null>(null);
  const [player, setPlayer] = useState<PlayerState>({ playing: false, current: 0, duration: recording.duration ?? 0, rate: 1 });
  const [lines, setLines] = useState<TranscriptLine[]>([]);

  useEffect(() => {
    if (!loading || loadedOnce) {
      setShowSkeleton(false);
      return;
    }
    const t = setTimeout(() => setShowSkeleton(true), SKELETON_DELAY_MS);
    return () => clearTimeout(t);
  }, [loading, loadedOnce]);

  const loadMedia = useCallback(async (): Promise<boolean> => {
    let mode = recordingRef.current.capture_mode || "audio";
    try {
      const row = asLocalRecording(await invoke("get_recording", { id }));
      if (row) mode = row.capture_mode || "audio";
    } catch {
      // the record passed in stays in use
    }
    if (!alive.current) return true;
    setCaptureMode(mode);
    try {
      if (mode === "screen") {
        const video = await pathOf("get_recording_video_path", id);
        if (!alive.current) return true;
        setVideoAddress(video ? assetUrl(video) : null);
        if (video) {
          const camera = await pathOf("get_recording_camera_video_path", id).catch(() => null);
          if (alive.current) setCameraAddress(camera ? assetUrl(camera) : null);
        } else setCameraAddress(null);
        const audio = await pathOf("get_recording_audio_path", id).catch(() => null);
        if (alive.current) setAudioAddress(audio ? assetUrl(audio) : null);
        return video !== null;
      }
      const audio = await pathOf("get_recording_audio_path", id);
      if (!alive.current) return true;
      if (audio) setAudioAddress(assetUrl(audio));
      else console.info("[RecordingDetail] No audio path found for recording");
      setVideoAddress(null);
      setCameraAddress(null);
      return audio !== null;
    } catch (error) {
      console.error("[RecordingDetail] Failed to load media path:", error);
      return false;
    }
  }, [id, alive, recordingRef]);

  // The structured file, else the row's text, else the plain transcript
  // file. `rowText` is the row's text when the caller has just read it (the
  // page's record can be older).
  const loadTranscript = useCallback(async (rowText?: string) => {
    try {
      const answer = await invoke("load_transcript", { recordingId: id });
      const mapped = structuredLines(answer?.json ?? null);
      if (mapped) {
        if (alive.current) setLines(mapped);
        return;
      }
    } catch (error) {
      console.error("[RecordingDetail] Failed to load structured transcript:", error);
    }
    let text = rowText ?? recordingRef.current.transcript;
    if (!text.trim()) {
      try {
        const file = await invoke("load_recording_transcript_file", { recordingId: id });
        text = typeof file === "string" ? file : "";
      } catch {
        text = "";
      }
    }
    if (alive.current) setLines(textLines(text));
  }, [id, alive, recordingRef]);

  // Main load: on arrival and whenever the live flag changes.
  const wasLive = useRef<boolean | null>(null);
  useEffect(() => {
    const previous = wasLive.current;
    wasLive.current = live;
    let cancelled = false;
    const timers: ReturnType<typeof setTimeout>[] = [];
    if (previous === true && !live) {
      console.info("[RecordingDetail] Recording stopped, transitioning to playback");
      console.info("[RecordingDetail] Live to stopped transition, loading media only");
      void (async () => {
        try {
          const row = asLocalRecording(await invoke("get_recording", { id }));
          if (row && !cancelled && alive.current) {
            setPlayer((p) => ({ ...p, duration: row.duration ?? p.duration }));
            setCaptureMode(row.capture_mode || "audio");
          }
        } catch {
          // kept as it was
        }
        for (let attempt = 1; attempt <= MEDIA_RETRIES && !cancelled; attempt++) {
          if (await loadMedia()) return;
          if (attempt < MEDIA_RETRIES) {
            console.info(`[RecordingDetail] Media not ready, retry ${attempt} of ${MEDIA_RETRIES - 1}`);
            await new Promise<void>((resolve) => timers.push(setTimeout(resolve, MEDIA_RETRY_MS)));
          }
        }
        if (!cancelled) console.warn("[RecordingDetail] Failed to load media after all retries");
      })();
      return () => {
        cancelled = true;
        timers.forEach(clearTimeout);
      };
    }
    void (async () => {
      if (!live) setLoading(true);
      try {
        const row = asLocalRecording(await invoke("get_recording", { id }));
        if (row && alive.current && !cancelled) {
          setPlayer((p) => ({ ...p, duration: row.duration ?? p.duration }));
          if (row.notes) loadNotes(row.notes);
          setCaptureMode(row.capture_mode || recordingRef.current.capture_mode || "audio");
        }
      } catch {
        // the record passed in stays in use
      }
      if (!live) await loadMedia();
      if (!recordingRef.current.notes) {
        try {
          const file = await invoke("load_recording_notes_file", { recordingId: id });
          if (typeof file === "string" && file && alive.current && !cancelled) loadNotes(file);
        } catch {
          // no notes file
        }
      }
      if (!live) await loadTranscript();
      if (alive.current && !cancelled) {
        setLoading(false);
        setLoadedOnce(true);
      }
    })();
    return () => {
      cancelled = true;
    };
    // The load follows the id and the live flag only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, live]);

  useListen<unknown>(
    "recording-audio-ready",
    ({ payload }) => {
      if (live || payload !== id) return;
      pathOf("get_recording_audio_path", id)
        .then((p) => p && alive.current && setAudioAddress(assetUrl(p)))
        .catch((e) => console.error("[RecordingDetail] Failed to load media path:", e));
    },
    "RecordingDetail",
  );
  useListen<unknown>(
    "recording-video-ready",
    ({ payload }) => {
      if (live || payload !== id) return;
      void loadMedia();
    },
    "RecordingDetail",
  );

  return {
    loading,
    loadedOnce,
    showSkeleton,
    captureMode,
    audioAddress,
    audioFailure,
    setAudioFailure,
    videoAddress,
    cameraAddress,
    player,
    setPlayer,
    lines,
    setLines,
    loadMedia,
    loadTranscript,
  };
}
