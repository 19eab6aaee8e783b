// RecordingDetail: one local recording or snippet inside the dashboard, its
// title, times, speakers, tags and collection, its media, and its panes
// (Transcript, Notes, and the AI panes when the assistant is ready). The same
// page shows a recording still being captured ("live"): then it shows the
// live status, the capture notices and the live transcript instead of media.
//
// The dashboard mounts one page per recording id (keyed), so everything here
// starts fresh for each recording; answers that arrive after the page went
// away are dropped.

import { Archive, ArchiveRestore, Check, ChevronLeft, Info, Loader2, MessageSquare, MoreHorizontal, Star, Trash2, Video, Mic } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { asLocalRecording, speakersOf, type LocalRecording } from "../library/recordings/recording-model";
import { useRecordingController, useRecordingField } from "../recording/recording-status-provider";
import { trackEvent } from "../shell/analytics";
import { assetUrl } from "../shell/asset-url";
import { mediaErrorReason } from "../shell/media-error";
import { emit, errorText, invoke, listen } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { useListen } from "../shell/listeners";
import { deviceWord } from "../shell/platform";
import { readKey } from "../shell/storage";
import { offerTriggerDebug, readSnippetOutcome, transcriptionBackendToShow } from "../shell/trigger-record";
import { Avatar } from "../ui/avatar";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";
import { LiveIntake, type LiveView } from "./live-intake";
import { LivePill, livePill, NoticeCard, useCaptureNotices, useMinuteClock } from "./live-parts";
import { AudioPlayerBar, ScreenVideo, type PlayerState } from "./media";
import { panelOffersRegenerate, TranscriptionQualityPanel, useTranscriptionSettings } from "./quality-panel";
import { TranscriptPane, type RegenerateControl, type RegenerateProgress } from "./transcript-pane";
import { shownLines, structuredLines, textLines, transcriptText, type TranscriptLine } from "./transcript-lines";
import { TriggerDialog } from "./trigger-dialog";
import { ChatDock, type AiStatus } from "./chat-dock";
import { MeetingRowValue, mergeText, splitTitle, SuggestionBanner, useMeetingLinks, useSplitMerge } from "./meeting-row";
import { NotionDialog, useNotionExport, type NotionContent } from "./notion-export";
import { SharedCallBanner, SharedCallRowValue, useSharedCall, type SharedCaptureState } from "./shared-call";
import { UploadDialogs, UploadIcon, UploadRowValue, useCloudUpload } from "./upload-controls";
import { UploadMenu } from "./upload-menu";
import { useRecordingChat } from "./recording-chat";
import { EnhancedPane, NotesPane, SummaryPane } from "./notes-panes";
import { useNotes } from "./use-notes";
import { useEnhancedNotes, useSummary } from "./use-summary";
import { useSummaryTemplates } from "../settings/templates/summary-templates";

export const MEDIA_RETRIES = 5;
export const MEDIA_RETRY_MS = 500;
export const SKELETON_DELAY_MS = 180;
export { NOTES_SAVE_MS } from "./use-notes";
export const VIEWER_DEMAND_MS = 15_000;
export const FOLLOW_DELAY_MS = 50;
export const FOLLOW_BOTTOM_PX = 24;

/** The recordings in this window for which this device's transcript was asked for again. */
const fallbackRequests = new Set<string>();

export type Tab = "transcript" | "notes" | "summary" | "enhanced";

export interface RecordingDetailProps {
  recording: LocalRecording;
  isLiveRecording: boolean;
  onBack(): void;
  onRecordingUpdate(recording: LocalRecording): void;
  openedFromScreenTab?: boolean;
  openedFromArchive?: boolean;
  /** Open the Transcript tab: each new positive number is a new request. */
  focusTranscriptOnOpen?: number;
  onTranscriptFocused?(id: string): void;
  /** Open the Notes editor once loaded: each new positive number is a new request. */
  focusNotesOnOpen?: number;
  onNotesFocused?(id: string): void;
  openTriggerDebugOnOpen?: boolean;
  onTriggerDebugOpened?(id: string): void;
  onNavigateToDate?(day: Date): void;
  onNavigateToSpeakers?(names: string[]): void;
  onNavigateToMeeting?(title: string): void;
  /** The capture coordination state of the meeting being recorded, when a shared capture takes part. */
  sharedCapture?: SharedCaptureState | null;
}

const str = (r: LocalRecording, key: string): string | null => {
  const v = r.raw[key];
  return typeof v === "string" && v.length > 0 ? v : null;
};

/** Maps a final-pass error to the title and description the user sees. */
export function finalisationError(text: string): { title: string; description: string } {
  if (text === "Quillory returned no transcript segments" || text === "Deepgram returned no transcript segments") {
    return {
      title: "No transcript returned",
      description: "No speech was transcribed. Play the recording to check for audible speech, then retry transcription if needed. Check your microphone and system audio if the recording is silent.",
    };
  }
  return { title: "Final transcript incomplete", description: text };
}

export function finalisingKind(backend: string | null): string {
  const b = backend ?? "";
  if (b === "ql_transcription") return "Quillory transcript";
  if (b === "deepgram") return "Deepgram transcript";
  if (b === "parakeet") return "Parakeet transcript";
  if (b === "whisper") return "Whisper transcript";
  if (b === "apple_speech") return "Apple Speech transcript";
  if (b === "openai" || b.startsWith("openai:")) return "OpenAI transcript";
  if (b === "groq" || b.startsWith("groq:")) return "Groq transcript";
  return "transcript";
}

export function durationText(seconds: number): string {
  const s = Math.floor(seconds);
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
  if (s >= 60) return `${Math.floor(s / 60)} min`;
  return `${s} sec`;
}

const timeOf = (ms: number) => new Date(ms).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
const dayOf = (ms: number) => new Date(ms).toLocaleDateString("en-GB", { weekday: "short", day: "numeric", month: "short", year: "numeric" });

export function visibleTabs(o: { snippet: boolean; live: boolean; aiReady: boolean; hasContent: boolean; hasEnhanced: boolean }): Tab[] {
  const tabs: Tab[] = ["transcript"];
  if (o.snippet) return tabs;
  tabs.push("notes");
  if (!o.live && o.aiReady && o.hasContent) tabs.push("summary");
  if ((!o.live && o.aiReady && o.hasContent) || o.hasEnhanced) tabs.push("enhanced");
  return tabs;
}

const TAB_LABELS: Record<Tab, string> = { transcript: "Transcript", notes: "Notes", summary: "Summary", enhanced: "Enhanced Notes" };

async function pathOf(cmd: "get_recording_audio_path" | "get_recording_video_path" | "get_recording_camera_video_path", recordingId: string): Promise<string | null> {
  const path = await invoke(cmd, { recordingId });
  return typeof path === "string" && path.length > 0 ? path : null;
}

function openSettings(tab: string, settingId?: string) {
  void emit("open-settings-modal", settingId ? { tab, settingId } : { tab });
}

export function RecordingDetail(props: RecordingDetailProps) {
  const { recording, isLiveRecording: live } = props;
  const id = recording.id;
  const snippet = recording.kind === "snippet";
  const dictating = live && snippet;
  const device = deviceWord();
  // Field by field: the whole status changes at every reading of the elapsed time.
  const control = useRecordingController();
  const controlStatus = useRecordingField("status");
  const controlState = useRecordingField("controlState");
  const controlMessage = useRecordingField("controlMessage");
  const controlRecordingId = useRecordingField("recordingId");
  const liveTranscriptFailure = useRecordingField("liveTranscriptFailure");

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    console.info("[RecordingDetail] New recording:", id);
    return () => {
      alive.current = false;
    };
  }, [id]);

  // ---- per-recording state ----
  const [tab, setTab] = useState<Tab>(snippet ? "transcript" : "notes");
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
  const [titleDraft, setTitleDraft] = useState(recording.title);
  const [editingTitle, setEditingTitle] = useState(false);
  const [favorite, setFavorite] = useState(recording.is_favorite);
  const [tags, setTags] = useState(recording.tags);
  const [tagDraft, setTagDraft] = useState("");
  const notesState = useNotes(id, recording.title, recording.notes);
  const notes = notesState.edited;
  const [notesPreview, setNotesPreview] = useState(false);
  const [cameFromNotes, setCameFromNotes] = useState(false);
  const [lines, setLines] = useState<TranscriptLine[]>([]);
  const [liveView, setLiveView] = useState<LiveView | null>(null);
  const [finalising, setFinalising] = useState(false);
  const [finalBackend, setFinalBackend] = useState<string | null>(null);
  const [finalError, setFinalError] = useState<string | null>(null);
  const [folders, setFolders] = useState<{ id: string; name: string; folderName: string }[]>([]);
  const [storageRoot, setStorageRoot] = useState<string | null>(null);
  const [aiReady, setAiReady] = useState(false);
  const [regenerating, setRegenerating] = useState(false);
  const [progress, setProgress] = useState<RegenerateProgress | null>(null);
  const [confirmRegenerate, setConfirmRegenerate] = useState<{ diarization: boolean } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [confirmArchive, setConfirmArchive] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [triggerOpen, setTriggerOpen] = useState(false);
  const [devMode] = useState(() => readKey("devMode") === "true");
  const audioRef = useRef<HTMLAudioElement>(null);
  const activeTabRef = useRef<Tab>(tab);
  const recordingRef = useRef(recording);
  recordingRef.current = recording;

  const screen = captureMode === "screen";
  const allLines = live && liveView ? shownLines(liveView.lines, liveView.interim) : shownLines(lines);
  const hasContent = allLines.length > 0;
  const settings = useTranscriptionSettings();
  const chat = useRecordingChat({ recordingId: id, live, transcript: transcriptText(allLines).trim(), hasContent });
  const links = useMeetingLinks(recording, live, props.onRecordingUpdate);
  const splitMerge = useSplitMerge(recording, props.onBack);
  const [confirmSplit, setConfirmSplit] = useState<number | null>(null);
  const up = useCloudUpload(recording, live, titleDraft.trim() || recording.title, false);
  const notion = useNotionExport(id, live);
  const sharedState = props.sharedCapture ?? null;
  const sharedCall = useSharedCall(sharedState, live, id);
  const [stopRequested, setStopRequested] = useState(false);
  useEffect(() => {
    if (!live) setStopRequested(false);
  }, [live]);
  const stopLocal = () => {
    if (stopRequested || !control) return;
    setStopRequested(true);
    control.stop("recording-detail", id).catch((e) => {
      console.error("Failed to stop recording:", e);
      if (alive.current) setStopRequested(false);
    });
  };
  const templates = useSummaryTemplates();
  const summaryState = useSummary({ recordingId: id, templates, canGenerate: !live && hasContent, onShowSummary: () => setTab("summary") });
  const enhanced = useEnhancedNotes({
    recordingId: id,
    canEnhance: !live && aiReady && hasContent,
    notes: () => notesValue.current,
    onShowEnhanced: () => setTab("enhanced"),
    onShowNotes: () => setTab("notes"),
  });
  const notesValue = useRef(notes);
  notesValue.current = notes;

  // ---- the skeleton shows only when the first load takes a while ----
  useEffect(() => {
    if (!loading || loadedOnce) {
      setShowSkeleton(false);
      return;
    }
    const t = setTimeout(() => setShowSkeleton(true), SKELETON_DELAY_MS);
    return () => clearTimeout(t);
  }, [loading, loadedOnce]);

  // ---- media ----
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
  }, [id]);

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
  }, [id]);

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
          if (row.notes) notesState.load(row.notes);
          setCaptureMode(row.capture_mode || recordingRef.current.capture_mode || "audio");
        }
      } catch {
        // the record passed in stays in use
      }
      if (!live) await loadMedia();
      if (!recordingRef.current.notes) {
        try {
          const file = await invoke("load_recording_notes_file", { recordingId: id });
          if (typeof file === "string" && file && alive.current && !cancelled) notesState.load(file);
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

  // ---- background loads ----
  const [ai, setAi] = useState<AiStatus>({ ready: false, reason: null, backend: null, model: null, loaded: false });
  const readAi = useCallback(() => {
    const status = invoke("get_llm_status").then((s) => {
      return { ready: s?.assistant_ready === true, reason: typeof s?.assistant_reason === "string" ? s.assistant_reason : null };
    });
    const backend = invoke("get_llm_backend").then((b) => {
      console.info("[RecordingDetail] LLM backend:", b);
      return typeof b === "string" ? b : null;
    });
    const model = invoke("get_active_chat_model").then(
      (m) => (typeof m === "string" ? m : null),
      () => null,
    );
    Promise.all([status, backend, model])
      .then(([st, b, m]) => {
        if (!alive.current) return;
        setAi({ ready: st.ready, reason: st.reason, backend: b, model: m, loaded: true });
        setAiReady(st.ready);
      })
      .catch(() => {
        if (!alive.current) return;
        setAi((a) => ({ ...a, ready: false, reason: null, loaded: true }));
        setAiReady(false);
      });
  }, []);
  useEffect(readAi, [id, live, readAi]);
  useListen("assistant-backend-changed", readAi, "RecordingDetail");
  const loadFolders = useCallback(async () => {
    const v = await invoke("list_recording_folders");
    if (!alive.current || !Array.isArray(v)) return;
    setFolders(
      v.flatMap((f) => {
        if (!f || typeof f !== "object") return [];
        const o = f as { id?: unknown; name?: unknown; folderName?: unknown; folder_name?: unknown };
        if (typeof o.id !== "string") return [];
        const folderName = typeof o.folderName === "string" ? o.folderName : typeof o.folder_name === "string" ? o.folder_name : "";
        return [{ id: o.id, name: typeof o.name === "string" ? o.name : folderName, folderName }];
      }),
    );
  }, []);
  useEffect(() => {
    loadFolders().catch(() => {});
    invoke("get_storage_preferences")
      .then((p) => {
        const root = typeof p?.storageRoot === "string" && p.storageRoot ? p.storageRoot : typeof p?.defaultRoot === "string" ? p.defaultRoot : null;
        if (alive.current) setStorageRoot(root);
      })
      .catch((error) => console.error("Failed to load storage preferences", error));
  }, [id, loadFolders]);

  // ---- core events ----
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
  useListen<{ id?: unknown; backend?: unknown }>(
    "recording-processing-started",
    ({ payload }) => {
      if (payload?.id !== id) return;
      setFinalError(null);
      setFinalBackend(typeof payload.backend === "string" ? payload.backend : null);
      setFinalising(true);
    },
    "RecordingDetail",
  );
  useListen<{ id?: unknown; backend?: unknown; ok?: unknown; error?: unknown }>(
    "recording-processing-finished",
    ({ payload }) => {
      if (payload?.id !== id) return;
      setFinalising(false);
      setFinalBackend(typeof payload.backend === "string" ? payload.backend : null);
      if (payload.ok === false) {
        const text = typeof payload.error === "string" && payload.error ? payload.error : "The final transcript pass did not complete.";
        setFinalError(text);
        const mapped = finalisationError(text);
        toast.error(mapped.title, { description: mapped.description });
      } else setFinalError(null);
      invoke("get_recording", { id })
        .then((v) => {
          const row = asLocalRecording(v);
          if (row && alive.current) props.onRecordingUpdate(row);
        })
        .catch(() => {});
      invoke("load_recording_transcript_file", { recordingId: id })
        .then((t) => {
          // A file holding nothing to show (only status lines) must not wipe
          // the lines the page already has.
          const next = typeof t === "string" ? textLines(t) : [];
          if (shownLines(next).length > 0 && alive.current) setLines(next);
        })
        .catch((e) => console.error("[RecordingDetail] Failed to refresh finalized transcript:", e));
    },
    "RecordingDetail",
  );
  const snippetRefresh = useRef(0);
  useListen<{ recordingId?: unknown } | null>(
    "snippets-updated",
    ({ payload }) => {
      if (!snippet) return;
      const target = payload && typeof payload === "object" ? payload.recordingId : undefined;
      if (target !== undefined && target !== null && target !== id) return;
      const seq = ++snippetRefresh.current;
      invoke("get_recording", { id })
        .then((v) => {
          const row = asLocalRecording(v);
          if (row && seq === snippetRefresh.current && alive.current) props.onRecordingUpdate(row);
        })
        .catch((e) => console.error("[RecordingDetail] Failed to refresh snippet diagnostics:", e));
    },
    "RecordingDetail",
  );

  // ---- live transcript intake ----
  const intake = useRef<LiveIntake | null>(null);
  useEffect(() => {
    if (!live) return;
    const li = new LiveIntake({
      recordingId: id,
      invoke: (cmd, args) => invoke(cmd as "flush_live_transcript", args as never),
      emit: (event, payload) => emit(event as "live-transcript-source-confirmed", payload),
      fallback: fallbackRequests,
      onChange: (view) => alive.current && setLiveView(view),
    });
    intake.current = li;
    void li.start();
    return () => {
      intake.current = null;
      // What was shown stays on the page once the capture ends; the final
      // pass replaces it when it is done.
      const last = li.view();
      console.info("[RecordingDetail] Live transcript intake ended with", last.lines.length, "lines");
      void li.stop();
      if (alive.current) setLines(last.interim ? [...last.lines, last.interim] : last.lines);
      setLiveView(null);
    };
  }, [id, live]);
  useListen<Record<string, unknown>>("transcript", ({ payload }) => payload && typeof payload === "object" && intake.current?.handle(payload), "RecordingDetail", { enabled: live });
  useListen<{ recordingId?: unknown }>("live-transcript-fallback-requested", ({ payload }) => intake.current?.fallbackRequested(payload?.recordingId), "RecordingDetail", { enabled: live });
  useListen<Record<string, unknown>>("live-transcription-suppression", ({ payload }) => payload && intake.current?.suppression(payload), "RecordingDetail", { enabled: live });

  // Registers as a viewer of the live transcript while it is on screen.
  const visible = useWindowVisible();
  useEffect(() => {
    if (!live || tab !== "transcript" || !visible) return;
    const viewerId = `viewer-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;
    const send = (active: boolean) => {
      const args = { recordingId: id, viewerId, active };
      invoke("set_live_transcript_viewer", args).catch((e) => console.error("[Transcript] Viewer demand failed", e));
      emit("live-transcript-viewer-demand", args).catch((e) => console.error("[Transcript] Viewer demand failed", e));
    };
    send(true);
    const timer = setInterval(() => send(true), VIEWER_DEMAND_MS);
    return () => {
      clearInterval(timer);
      send(false);
    };
  }, [id, live, tab, visible]);

  // ---- transcript follow: keeps the newest live line in view ----
  const follow = useRef(!props.openedFromScreenTab && !live && !snippet);
  const pageRef = useRef<HTMLElement>(null);
  const lastScrollTop = useRef(0);
  const onScroll = () => {
    const el = pageRef.current;
    if (!el) return;
    if (live && activeTabRef.current === "transcript") {
      if (el.scrollTop < lastScrollTop.current - 1) follow.current = false;
      else if (el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_BOTTOM_PX) follow.current = true;
    }
    lastScrollTop.current = el.scrollTop;
  };
  const liveCount = liveView ? liveView.lines.length + (liveView.interim ? 1 : 0) : 0;
  const liveTail = liveView?.interim?.text ?? liveView?.lines.at(-1)?.text ?? "";
  useEffect(() => {
    if (!live || !follow.current || liveCount === 0) return;
    const t = setTimeout(() => {
      const el = pageRef.current;
      if (follow.current && el) el.scrollTop = el.scrollHeight;
    }, FOLLOW_DELAY_MS);
    return () => clearTimeout(t);
  }, [live, liveCount, liveTail]);
  useEffect(() => {
    // Leaving live mode turns follow on for what the page shows next.
    if (!live && !props.openedFromScreenTab && !snippet) follow.current = true;
  }, [live, props.openedFromScreenTab, snippet]);

  // ---- live parts ----
  const notices = useCaptureNotices(live && !dictating);
  const pill = livePill(controlStatus ?? "recording", controlState ?? "recording", controlMessage ?? null, dictating, device);
  const clock = useMinuteClock(live);

  // ---- arrival requests ----
  useEffect(() => {
    if (props.focusTranscriptOnOpen && props.focusTranscriptOnOpen > 0) {
      setTab("transcript");
      follow.current = true;
      props.onTranscriptFocused?.(id);
    }
    if (props.openTriggerDebugOnOpen) {
      setTriggerOpen(true);
      props.onTriggerDebugOpened?.(id);
    }
    // Once per arrival.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, props.focusTranscriptOnOpen, props.openTriggerDebugOnOpen]);
  const notesRef = useRef<HTMLTextAreaElement>(null);
  // The request a tab switch already answered: a live page answers at once,
  // and the end of its first load must not take the user off the tab they
  // chose since.
  const notesFocusAnswered = useRef(0);
  useEffect(() => {
    const request = props.focusNotesOnOpen ?? 0;
    if (request <= 0 || request === notesFocusAnswered.current || snippet || (!loadedOnce && !live)) return;
    notesFocusAnswered.current = request;
    setTab("notes");
    requestAnimationFrame(() => {
      notesRef.current?.focus();
      notesRef.current?.scrollIntoView({ block: "start" });
      props.onNotesFocused?.(id);
    });
    // Once the first load has finished.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, props.focusNotesOnOpen, loadedOnce]);

  // ---- actions ----
  const update = (patch: Partial<LocalRecording>, raw: Record<string, unknown>) => props.onRecordingUpdate({ ...recordingRef.current, ...patch, raw: { ...recordingRef.current.raw, ...raw } });

  const saveTitle = () => {
    setEditingTitle(false);
    const next = titleDraft.trim();
    if (!next || next === recording.title) {
      setTitleDraft(recording.title);
      return;
    }
    const visited = new Date().toISOString();
    invoke("update_recording", { recording: { ...recording.raw, title: next, visited_at: visited } })
      .then(() => update({ title: next, visited_at: visited }, { title: next, visited_at: visited }))
      .catch((e) => console.error("Failed to update title", e));
  };

  const toggleFavorite = () => {
    const next = !favorite;
    setFavorite(next);
    invoke("toggle_favorite", { id })
      .then(() => {
        emit("favorite-changed", { id }).catch(() => {});
        update({ is_favorite: next }, { is_favorite: next });
      })
      .catch((e) => {
        console.error("Failed to toggle favorite:", e);
        if (alive.current) setFavorite(!next);
      });
  };

  const writeTags = (next: string[], failure: string) => {
    const previous = tags;
    setTags(next);
    invoke("update_recording", { recording: { ...recording.raw, tags: next } })
      .then(() => update({ tags: next }, { tags: next }))
      .catch((e) => {
        console.error(failure, e);
        if (alive.current) setTags(previous);
      });
  };
  const addTag = () => {
    const t = tagDraft.trim().toLowerCase();
    setTagDraft("");
    if (!t || tags.includes(t)) return;
    writeTags([...tags, t], "Failed to add tag:");
  };

  const showInFileManager = () => {
    invoke("audio_open", { sessionId: id }).catch((e) => toast.error("Couldn't show the local recording in the file manager", { description: errorText(e) }));
  };
  const copyFilePath = async () => {
    try {
      const path = await invoke("get_recording_primary_media_path", { recordingId: id });
      if (typeof path !== "string" || !path) {
        toast.error("No recording file found for this recording");
        return;
      }
      await writeClipboardText(path);
      toast.success("Recording file path copied");
    } catch (e) {
      toast.error("Failed to copy recording file path", { description: errorText(e) });
    }
  };

  const [folderQuery, setFolderQuery] = useState("");
  const [foldersLoading, setFoldersLoading] = useState(false);
  const moving = useRef(false);
  const [movingNow, setMovingNow] = useState(false);
  const openCollectionMenu = (open: boolean) => {
    if (!open) return;
    setFolderQuery("");
    setFoldersLoading(true);
    loadFolders()
      .catch((e) => toast.error("Failed to load folders", { description: errorText(e) }))
      .finally(() => alive.current && setFoldersLoading(false));
  };
  const moveTo = (folderId: string | null) => {
    if (live || moving.current || folderId === (recording.folder_id ?? null)) return;
    moving.current = true;
    setMovingNow(true);
    const name = folderId ? folders.find((f) => f.id === folderId)?.name ?? "folder" : null;
    invoke("move_recording_to_folder", { recordingId: id, folderId })
      .then((v) => {
        const row = asLocalRecording(v);
        if (row) props.onRecordingUpdate(row);
        else update({ folder_id: folderId }, { folder_id: folderId });
        emit("recording-folder-changed", { recordingId: id, folderId }).catch(() => {});
        toast.success("Recording moved", { description: name ? `Moved to ${name}.` : "Moved back to the main recordings folder." });
      })
      .catch((e) => toast.error("Failed to move recording", { description: errorText(e) }))
      .finally(() => {
        moving.current = false;
        if (alive.current) setMovingNow(false);
      });
  };

  const archive = () => {
    invoke("archive_recording", { id })
      .then(() => {
        toast.success("Recording archived", { description: 'You can restore it from "Show archived" in the sidebar.' });
        emit("recording-updated", { id }).catch(() => {});
        props.onBack();
      })
      .catch((e) => toast.error("Could not archive recording", { description: errorText(e) }));
  };
  const unarchive = () => {
    invoke("unarchive_recording", { id })
      .then(() => {
        emit("recording-updated", { id }).catch(() => {});
        update({ is_archived: false }, { is_archived: false, archived_at: null });
      })
      .catch((e) => console.error("Failed to unarchive recording:", e));
  };
  // A failed delete keeps the page open and says why: leaving would suggest
  // the recording is gone when it is not.
  const remove = () => {
    setDeleteError(null);
    invoke("delete_recording", { id })
      .then(() => {
        emit("recording-deleted", { id }).catch(() => {});
        props.onBack();
      })
      .catch((e) => {
        console.error("Failed to delete recording:", e);
        if (!alive.current) return;
        setDeleteError(errorText(e));
        toast.error("Could not delete recording", { description: errorText(e) });
      });
  };

  // ---- regenerate ----
  const regenerateLabel = screen && !hasContent ? "Generate transcript" : "Regenerate transcript";
  const generating = screen && !hasContent;
  const regenerate: RegenerateControl = {
    label: regenerateLabel,
    running: regenerating,
    disabled: !audioAddress || regenerating || finalising,
    noAudio: !audioAddress,
    start: () => {
      if (live || regenerating || finalising) return;
      invoke("get_diarization_enabled")
        .then((v) => v === true, () => false)
        .then((diarization) => alive.current && setConfirmRegenerate({ diarization }));
    },
  };
  const runRegenerate = async () => {
    setConfirmRegenerate(null);
    setRegenerating(true);
    setProgress({ stage: "loading_audio", current: null, total: null, percent: null });
    const releases: (() => void | Promise<void>)[] = [];
    const stop = () => releases.splice(0).forEach((r) => void r());
    const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
    const fail = (e: unknown) => {
      stop();
      if (!alive.current) return;
      setRegenerating(false);
      setProgress(null);
      toast.error(generating ? "Failed to generate transcript" : "Failed to regenerate transcript", { description: errorText(e) });
    };
    try {
      releases.push(
        await listen<Record<string, unknown>>("retranscribe-progress", ({ payload }) => {
          const target = payload?.recordingId ?? payload?.recording_id;
          if (target !== id || !alive.current) return;
          setProgress({ stage: typeof payload.stage === "string" ? payload.stage : "", current: num(payload.current), total: num(payload.total), percent: num(payload.percent) });
        }),
      );
      releases.push(
        await listen<Record<string, unknown>>("retranscribe-completed", ({ payload }) => {
          const target = payload?.recordingId ?? payload?.recording_id;
          if (target !== id) return;
          stop();
          void (async () => {
            let row: LocalRecording | null = null;
            try {
              row = asLocalRecording(await invoke("get_recording", { id }));
              if (row && alive.current) props.onRecordingUpdate(row);
            } catch (e) {
              console.error("[RecordingDetail] Failed to refresh recording after retranscribe:", e);
            }
            // A re-transcription may leave only plain text: read it as the first load does.
            await loadTranscript(row?.transcript ?? "");
            if (!alive.current) return;
            setRegenerating(false);
            setProgress(null);
            toast.success(generating ? "Transcript generated successfully" : "Transcript regenerated successfully");
            trackEvent(generating ? "transcript_generated" : "transcript_regenerated", { recordingId: id });
          })();
        }),
      );
      await invoke("retranscribe_recording", { recordingId: id });
    } catch (e) {
      fail(e);
    }
  };

  /** Seeks the player to a second of the recording (a citation in a summary). */
  const seekTo = (seconds: number) => {
    const audio = audioRef.current;
    if (!audio || !Number.isFinite(audio.duration) || audio.duration <= 0) return;
    audio.currentTime = Math.min(Math.max(0, seconds), audio.duration);
    setPlayer((p) => ({ ...p, current: audio.currentTime }));
  };

  const resolveVideo = async () => {
    const p = await pathOf("get_recording_video_path", id);
    return p ? assetUrl(p) : null;
  };

  const openChat = () => {
    chat.setHidden(false);
    chat.setOpen(true);
  };

  // ---- derived ----
  const tabs = visibleTabs({ snippet, live, aiReady, hasContent, hasEnhanced: enhanced.document !== null });
  const activeTab = tabs.includes(tab) ? tab : tabs[0];
  activeTabRef.current = activeTab;
  const stamp = {
    transcription_provider: transcriptionBackendToShow({ kind: recording.kind, transcript: recording.transcript, transcription_provider: str(recording, "transcription_provider"), auto_trigger_debug: recording.auto_trigger_debug }),
    transcription_model: str(recording, "transcription_model"),
    diarization_mode: str(recording, "diarization_mode"),
  };
  const panelRegenerates = panelOffersRegenerate(stamp, settings, live);
  const createdMs = Date.parse(recording.created_at);
  const durationSeconds = player.duration || recording.duration || 0;
  const endMs = live ? clock : Number.isFinite(createdMs) ? createdMs + durationSeconds * 1000 : NaN;
  const speakers = useMemo(() => {
    const names = speakersOf(recording);
    return names.length > 0 ? names : ["Me"];
  }, [recording]);
  const folder = recording.folder_id ? folders.find((f) => f.id === recording.folder_id) : null;
  const folderName = !recording.folder_id ? "Recordings" : folder ? folder.name : "Current Collection";
  const folderPath = (() => {
    const root = storageRoot?.replace(/\/+$/, "") ?? null;
    if (!recording.folder_id) return root ?? "";
    if (folder) return root ? `${root}/${folder.folderName}` : folder.folderName;
    return root ?? "";
  })();
  const showTrigger = snippet || offerTriggerDebug(devMode, { auto_trigger_debug: recording.auto_trigger_debug, recording_origin: str(recording, "recording_origin") }, live);
  const showPlayer = !live && !screen && audioAddress !== null;
  const outcome = snippet ? readSnippetOutcome(recording.auto_trigger_debug) : null;

  if (loading && !loadedOnce) {
    return showSkeleton ? (
      <div data-testid="recording-skeleton" className="flex flex-col gap-3 px-8 pt-14">
        <div className="h-7 w-1/2 rounded-[8px] bg-[var(--ql-surface-hover)]" />
        <div className="h-4 w-1/3 rounded-[8px] bg-[var(--ql-surface-hover)]" />
        <div className="h-64 rounded-[12px] bg-[var(--ql-surface-hover)]" />
      </div>
    ) : (
      <div data-testid="recording-loading" />
    );
  }

  const row = (label: string, icon: ReactNode, children: ReactNode, testId?: string) => (
    <div className="flex items-start gap-2" data-testid={testId}>
      <div className="t-body-sm flex w-[132px] shrink-0 items-center gap-2 text-[var(--ql-fg-secondary)]">
        {icon}
        {label}
      </div>
      <div className="t-body-sm flex min-w-0 flex-1 flex-wrap items-center gap-1.5">{children}</div>
    </div>
  );

  const notionContent = (): NotionContent => ({
    recording,
    title: titleDraft.trim() || recording.title,
    notes,
    transcript: transcriptText(allLines),
    summary: summaryState.summary?.document ?? null,
    summaryType: summaryState.summary?.type ?? null,
    callUrl: up.callAddress,
  });

  const regenerateButton = (
    <button type="button" disabled={regenerate.disabled} onClick={regenerate.start} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-50">
      {regenerateLabel}
    </button>
  );

  return (
    <ChatDock chat={chat} ai={ai} live={live} hasContent={hasContent} chatBusy={summaryState.generating} progress={summaryState.progress} regenerate={regenerateButton} onAddToNotes={notesState.append}>
    <article ref={pageRef} onScroll={onScroll} data-testid="recording-page" data-view="RecordingDetail" data-recording-id={id} data-live={live ? "true" : "false"} data-tab={activeTab} data-notes-focus={props.focusNotesOnOpen ?? 0} data-transcript-focus={props.focusTranscriptOnOpen ?? 0} className="relative flex h-full flex-col overflow-y-auto">
      {/* header strip */}
      <header data-drag-region className="sticky top-0 z-10 flex items-center gap-2 bg-[var(--background)] px-4 pt-11 pb-2">
        <Tooltip label="Back">
          <button type="button" aria-label={props.openedFromArchive ? "Back to archive" : "Back to recordings"} onClick={props.onBack} className="inline-flex h-8 items-center gap-1 rounded-full px-2 hover:bg-[var(--ql-surface-hover)]">
            <ChevronLeft aria-hidden className="size-4" />
            {props.openedFromArchive ? <Archive aria-hidden className="size-3.5" /> : snippet ? <Mic aria-hidden className="size-3.5" /> : <Video aria-hidden className="size-3.5" />}
          </button>
        </Tooltip>
        <div className="flex-1" />
        {!live && <UploadMenu up={up} notion={notion} content={notionContent} live={live} />}
        {recording.is_archived && (
          <Tooltip label="Unarchive">
            <button type="button" aria-label="Unarchive" onClick={unarchive} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <ArchiveRestore aria-hidden className="size-4" />
            </button>
          </Tooltip>
        )}
        <Tooltip label={favorite ? "Remove from favorites" : "Add to favorites"}>
          <button type="button" aria-label={favorite ? "Remove from favorites" : "Add to favorites"} aria-pressed={favorite} onClick={toggleFavorite} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
            <Star aria-hidden className={`size-4 ${favorite ? "fill-current" : ""}`} />
          </button>
        </Tooltip>
        {showTrigger && (
          <Tooltip label={snippet ? "Why this snippet?" : "Why this recording?"}>
            <button type="button" aria-label={snippet ? "Why this snippet?" : "Why this recording?"} onClick={() => setTriggerOpen(true)} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <Info aria-hidden className="size-4" />
            </button>
          </Tooltip>
        )}
        {!live && (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <button type="button" aria-label="More actions" title="More" className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                <MoreHorizontal aria-hidden className="size-4" />
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              {snippet && (
                <>
                  <DropdownMenuItem onSelect={() => openSettings("dictation")}>Snippet settings</DropdownMenuItem>
                  <DropdownMenuSeparator />
                </>
              )}
              {!snippet && !screen && (
                <>
                  <DropdownMenuItem tall disabled={player.current <= 0} onSelect={() => setConfirmSplit(player.current)}>
                    <span className="flex flex-col">
                      <span>Split here</span>
                      <span className="t-caption text-[var(--ql-fg-secondary)]">{player.current > 0 ? `At ${Math.floor(player.current / 60)}:${String(Math.floor(player.current % 60)).padStart(2, "0")}` : "Scrub playback to a split point first"}</span>
                    </span>
                  </DropdownMenuItem>
                  <DropdownMenuItem tall disabled={splitMerge.searching} onSelect={() => void splitMerge.findMerge()}>
                    <span className="flex flex-col">
                      <span>Merge with next recording</span>
                      <span className="t-caption text-[var(--ql-fg-secondary)]">Same folder, chronological. Both get archived.</span>
                    </span>
                  </DropdownMenuItem>
                  <DropdownMenuItem onSelect={() => setConfirmArchive(true)}>Archive (hide from list)</DropdownMenuItem>
                </>
              )}
              <DropdownMenuItem variant="destructive" onSelect={() => setConfirmDelete(true)}>
                <Trash2 aria-hidden className="size-4" /> Delete recording
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        )}
        {chat.sidebar && chat.hidden && (
          <>
            <span aria-hidden className="mx-1 h-5 w-px bg-[var(--ql-border-subtle)]" />
            <button type="button" onClick={openChat} className="t-label inline-flex h-8 items-center gap-1.5 rounded-full px-2.5 hover:bg-[var(--ql-surface-hover)]">
              <MessageSquare aria-hidden className="size-4" /> Open AI chat
            </button>
          </>
        )}
      </header>

      <div className="flex flex-col gap-4 px-8" style={{ paddingBottom: !chat.sidebar && chat.open ? 500 : 96 }}>
        {live && <LivePill pill={pill} recordingId={id} />}

        {editingTitle ? (
          <input
            aria-label="Title"
            // The user clicked the title to edit it.
            // eslint-disable-next-line jsx-a11y/no-autofocus
            autoFocus
            value={titleDraft}
            onChange={(e) => setTitleDraft(e.target.value)}
            onBlur={saveTitle}
            onKeyDown={(e) => {
              if (e.key === "Enter") saveTitle();
              if (e.key === "Escape") {
                setTitleDraft(recording.title);
                setEditingTitle(false);
              }
            }}
            className="t-title-xl w-full bg-transparent outline-none"
          />
        ) : (
          <h1 className="t-title-xl cursor-text" title="Click to edit">
            <button type="button" className="text-left" onClick={() => setEditingTitle(true)}>
              {recording.title || "Untitled"}
            </button>
          </h1>
        )}

        {(finalising || (finalError && !live) || notesState.saving) && (
          <div data-testid="status-line" className="t-body-sm flex items-center gap-2 text-[var(--ql-fg-secondary)]">
            {finalising ? (
              <>
                <Loader2 aria-hidden className="size-3.5 animate-spin" /> Finalizing {finalisingKind(finalBackend)}
              </>
            ) : finalError && !live ? (
              <span title={finalisationError(finalError).description} className="rounded-full bg-[var(--ql-surface-destructive,#fde8e8)] px-2 py-0.5 text-[var(--ql-fg-destructive,#c62828)]">
                {finalisationError(finalError).title}
              </span>
            ) : (
              <>
                <Loader2 aria-hidden className="size-3.5 animate-spin" /> Saving…
                {notesState.error && (
                  <span data-testid="notes-save-error" title={notesState.error} className="rounded-full bg-[var(--ql-surface-destructive,#fde8e8)] px-2 py-0.5 text-[var(--ql-fg-destructive,#c62828)]">
                    Notes not saved: {notesState.error}
                  </span>
                )}
              </>
            )}
          </div>
        )}

        {live && sharedCall?.endedSuccessfully && <SharedCallBanner onStop={stopLocal} stopping={stopRequested} />}

        {deleteError && (
          <div role="alert" data-testid="delete-error" className="t-body-sm rounded-[12px] bg-[var(--ql-surface-destructive,#fde8e8)] px-3 py-2 text-[var(--ql-fg-destructive,#c62828)]">
            The recording was not deleted: {deleteError}
          </div>
        )}

        <div className="flex flex-col gap-2" data-testid="metadata">
          {row(
            live ? `This ${device} started` : "Created at",
            null,
            Number.isFinite(createdMs) ? (
              <>
                <button type="button" className="rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)]" onClick={() => props.onNavigateToDate?.(new Date(createdMs))}>
                  {dayOf(createdMs)}
                </button>
                <span>
                  {timeOf(createdMs)} → {Number.isFinite(endMs) ? timeOf(endMs) : ""}
                </span>
                {!live && durationSeconds > 0 && <span className="text-[var(--ql-fg-secondary)]">{durationText(durationSeconds)}</span>}
              </>
            ) : null,
            "row-created",
          )}
          {live && sharedCall && row("Shared call", null, <SharedCallRowValue call={sharedCall} state={sharedState} clock={clock} />, "row-shared-call")}
          {!live &&
            row(
              "Collection",
              null,
              <DropdownMenu onOpenChange={openCollectionMenu}>
                <DropdownMenuTrigger asChild>
                  <button type="button" title={folderPath} className="rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)]">
                    {folderName}
                  </button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="start">
                  <DropdownMenuLabel>{folderName}</DropdownMenuLabel>
                  <DropdownMenuItem onSelect={showInFileManager}>Show in file manager</DropdownMenuItem>
                  <DropdownMenuItem onSelect={() => void copyFilePath()}>Copy File Path</DropdownMenuItem>
                  <DropdownMenuSub>
                    <DropdownMenuSubTrigger disabled={foldersLoading || movingNow}>Move to Collection</DropdownMenuSubTrigger>
                    <DropdownMenuSubContent>
                      <input
                        aria-label="Search collections"
                        placeholder="Search"
                        value={folderQuery}
                        onChange={(e) => setFolderQuery(e.target.value)}
                        onKeyDown={(e) => e.stopPropagation()}
                        className="t-body-sm mb-1 h-7 w-full rounded-[6px] border border-[var(--ql-border-subtle)] bg-transparent px-2"
                      />
                      {foldersLoading ? (
                        <DropdownMenuLabel>Loading folders...</DropdownMenuLabel>
                      ) : (
                        folders
                          .filter((f) => f.name.toLowerCase().includes(folderQuery.trim().toLowerCase()))
                          .map((f) => (
                            <DropdownMenuItem key={f.id} disabled={f.id === recording.folder_id} onSelect={() => moveTo(f.id)}>
                              {f.id === recording.folder_id ? <Check aria-hidden className="size-3.5" /> : <span className="w-3.5" />}
                              {f.name}
                            </DropdownMenuItem>
                          ))
                      )}
                    </DropdownMenuSubContent>
                  </DropdownMenuSub>
                  {recording.folder_id && (
                    <DropdownMenuItem variant="destructive" onSelect={() => moveTo(null)}>
                      Remove from Collection
                    </DropdownMenuItem>
                  )}
                </DropdownMenuContent>
              </DropdownMenu>,
              "row-collection",
            )}
          {!dictating &&
            !props.openedFromScreenTab &&
            row(
              "Speakers",
              null,
              speakers.map((name) => (
                <button key={name} type="button" className="inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5" onClick={() => props.onNavigateToSpeakers?.([name])}>
                  <Avatar name={name} size={16} decorative />
                  {name}
                </button>
              )),
              "row-speakers",
            )}
          {row(
            "Tags",
            null,
            <>
              {tags.map((t) => (
                <span key={t} className="group inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">
                  {t}
                  <button type="button" aria-label={`Remove tag ${t}`} className="invisible group-hover:visible" onClick={() => writeTags(tags.filter((x) => x !== t), "Failed to remove tag:")}>
                    ×
                  </button>
                </span>
              ))}
              <input
                aria-label="Add tag"
                placeholder="Add tag..."
                value={tagDraft}
                onChange={(e) => setTagDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") addTag();
                }}
                onBlur={() => setTagDraft("")}
                className="t-body-sm w-28 bg-transparent outline-none"
              />
              {tagDraft && (
                <button type="button" className="t-label" onMouseDown={(e) => e.preventDefault()} onClick={addTag}>
                  Save
                </button>
              )}
            </>,
            "row-tags",
          )}
          {!snippet && !props.openedFromScreenTab && row("Meeting", null, <MeetingRowValue recording={recording} links={links} onNavigateToMeeting={props.onNavigateToMeeting} />, "row-meeting")}
          {!dictating && row("Upload", <UploadIcon uploaded={up.link.status === "uploaded"} />, <UploadRowValue up={up} live={live} />, "row-upload")}
        </div>

        {!live && !links.eventId && <SuggestionBanner links={links} />}

        {!live && !props.openedFromScreenTab && !hasContent && loadedOnce && (
          <div data-testid="get-started" className="flex flex-wrap items-center gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
            <span className="t-body-sm">Get started with</span>
            <button
              type="button"
              className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1"
              onClick={() => {
                setTab("transcript");
                follow.current = true;
                trackEvent("transcript_opened", { context: "recording_detail_empty_state" });
              }}
            >
              Open transcript
            </button>
            <button type="button" disabled={regenerate.disabled} onClick={regenerate.start} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-50">
              {regenerateLabel}
            </button>
            {aiReady ? (
              <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={openChat}>
                Open AI chat
              </button>
            ) : (
              <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={() => openSettings("ai")}>
                Set up AI chat
              </button>
            )}
          </div>
        )}

        {showPlayer && audioAddress && (
          <>
            <audio
              ref={audioRef}
              src={audioAddress}
              preload="metadata"
              data-testid="audio-element"
              onLoadedMetadata={(e) => {
                const a = e.currentTarget;
                a.volume = 1;
                a.playbackRate = player.rate;
                setPlayer((p) => ({ ...p, duration: Number.isFinite(a.duration) ? a.duration : 0 }));
              }}
              onTimeUpdate={(e) => {
                const t = e.currentTarget.currentTime;
                setPlayer((p) => ({ ...p, current: t }));
              }}
              onPlay={() => setPlayer((p) => ({ ...p, playing: true }))}
              onPause={() => setPlayer((p) => ({ ...p, playing: false }))}
              onEnded={() => setPlayer((p) => ({ ...p, playing: false }))}
              onError={(e) => {
                const reason = mediaErrorReason(e.currentTarget.error);
                console.error("[RecordingDetail] The audio cannot be played:", reason);
                setAudioFailure({ address: audioAddress, reason });
              }}
            >
              <track kind="captions" />
            </audio>
            <AudioPlayerBar
              audioRef={audioRef}
              address={audioAddress}
              state={player}
              setState={setPlayer}
              failure={audioFailure?.address === audioAddress ? audioFailure.reason : null}
              onFailure={(reason) => setAudioFailure({ address: audioAddress, reason })}
            />
          </>
        )}
        {!live && !snippet && screen && <ScreenVideo address={videoAddress} cameraAddress={cameraAddress} resolve={resolveVideo} onShowFile={showInFileManager} />}

        <div role="tablist" aria-label="Recording panes" className="flex gap-1 border-b border-[var(--ql-border-subtle)]">
          {tabs.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={activeTab === t}
              onClick={() => {
                setTab(t);
                if (t === "enhanced") setCameFromNotes(false);
                if (t === "transcript") {
                  follow.current = true;
                  trackEvent("transcript_opened", { context: "recording_detail_tab" });
                }
              }}
              className={`t-label -mb-px border-b-2 px-3 py-2 ${activeTab === t ? "border-[var(--ql-fg-primary)]" : "border-transparent text-[var(--ql-fg-secondary)]"}`}
            >
              {t === "summary" && summaryState.summary?.type === "action_items" ? "Action Items" : TAB_LABELS[t]}
            </button>
          ))}
        </div>
        <div role="tabpanel" className="rounded-[16px] border border-[var(--ql-border-subtle)] p-4">
          {activeTab === "transcript" && (
            <TranscriptPane
              lines={allLines}
              live={live}
              screen={screen}
              snippetBanner={
                snippet && outcome && outcome.status !== "succeeded" && outcome.status !== "processing" ? (
                  <div data-testid="snippet-outcome-banner" className={`t-body-sm flex flex-wrap items-center gap-2 rounded-[12px] p-3 ${outcome.status === "failed" ? "bg-[var(--ql-surface-destructive,#fde8e8)]" : "bg-[var(--ql-surface-warning,#fff4d6)]"}`}>
                    <span className="flex-1">{outcome.message}</span>
                    <button type="button" className="t-label underline" onClick={() => openSettings("account")}>
                      Check account and workspace
                    </button>
                  </div>
                ) : null
              }
              qualityPanel={
                !dictating && (hasContent || (!screen && !live)) ? (
                  <TranscriptionQualityPanel
                    recording={stamp}
                    settings={settings}
                    live={live && liveView ? { state: liveView.source, sharedCapture: null, deviceStage: liveView.deviceStage } : null}
                    regenerate={<button type="button" disabled={regenerate.disabled} onClick={regenerate.start} className="t-label rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">{regenerating ? "Regenerating…" : "Regenerate transcript"}</button>}
                  />
                ) : null
              }
              panelRegenerates={panelRegenerates}
              regenerate={regenerate}
              progress={progress}
              liveState={live && liveView ? { state: liveView.source, notice: liveView.notice, deviceStage: liveView.deviceStage, engine: null, botTranscript: false } : null}
              liveFailure={live && !dictating && control && (controlRecordingId === null || controlRecordingId === id) ? liveTranscriptFailure : null}
              onDismissNotice={() => intake.current?.dismissNotice()}
              aiReady={aiReady}
              onOpenChat={openChat}
              onSetUpAi={() => openSettings("ai")}
            />
          )}
          {activeTab === "notes" && (
            <NotesPane
              ref={notesRef}
              notes={notes}
              onChange={notesState.setEdited}
              preview={notesPreview}
              onPreviewChange={setNotesPreview}
              canEnhance={!live && aiReady && hasContent}
              enhancing={enhanced.enhancing}
              onEnhance={() => {
                setCameFromNotes(true);
                void enhanced.enhance();
              }}
            />
          )}
          {activeTab === "summary" && (
            <SummaryPane
              summary={summaryState.summary}
              generating={summaryState.generating}
              progress={summaryState.progress}
              backend={summaryState.backend}
              templates={templates}
              onQuick={summaryState.generate}
              onTemplate={summaryState.generateFromTemplate}
              onSeek={seekTo}
            />
          )}
          {activeTab === "enhanced" && (
            <EnhancedPane
              document={enhanced.document}
              enhancing={enhanced.enhancing}
              canEnhance={!live && aiReady && hasContent}
              notesEmpty={!notes.trim()}
              cameFromNotes={cameFromNotes}
              onBack={() => setTab("notes")}
              onEnhance={() => void enhanced.enhance()}
              onEditNotes={() => {
                setNotesPreview(false);
                setTab("notes");
              }}
            />
          )}
        </div>
      </div>

      {live && !dictating && notices.shown && <NoticeCard notice={notices.shown} onDismiss={notices.dismiss} onSettings={(url) => void invoke("open_url", { url }).catch((e) => console.error("[RecordingDetail] Could not open settings:", e))} />}

      <ConfirmDialog
        open={confirmRegenerate !== null}
        onOpenChange={(open) => !open && setConfirmRegenerate(null)}
        title={generating ? "Generate Transcript" : "Regenerate Transcript"}
        description={
          (generating
            ? "This will create a transcript for this screen recording using your current transcription settings."
            : "This will replace the existing transcript using your current transcription settings. This action cannot be undone.") +
          (confirmRegenerate?.diarization
            ? "\n\nHeads up: speaker identification from saved audio is a best-effort overlay. Unlike live recording, we don't have the streaming speaker context, so labels are inferred from the audio after the fact. Speakers with similar voices or short back-and-forth replies may get grouped together — we'll do our best."
            : "")
        }
        confirmLabel={regenerating ? "Processing..." : regenerateLabel}
        onConfirm={() => void runRegenerate()}
      />
      <ConfirmDialog
        open={confirmArchive}
        onOpenChange={setConfirmArchive}
        title="Archive this recording?"
        description='The recording will be hidden from your main list but the audio, transcript, and notes stay on disk. You can restore it later from "Show archived".'
        confirmLabel="Archive"
        cancelLabel="Keep visible"
        onConfirm={archive}
      />
      <ConfirmDialog
        open={confirmDelete}
        onOpenChange={setConfirmDelete}
        title="Delete Recording"
        description="Are you sure you want to delete this recording? This action cannot be undone."
        confirmLabel="Delete"
        variant="destructive"
        onConfirm={remove}
      />
      <TriggerDialog open={triggerOpen} onOpenChange={setTriggerOpen} recording={recording} live={live} />
      <ConfirmDialog
        open={confirmSplit !== null}
        onOpenChange={(open) => !open && setConfirmSplit(null)}
        title={splitTitle(confirmSplit ?? 0)}
        description="Splits this recording into two halves at the current playback position. The original is archived (recoverable). Both halves get their own title, transcript, and summary. Audio-only for now."
        confirmLabel="Split here"
        onConfirm={() => void splitMerge.split(confirmSplit ?? 0)}
      />
      <ConfirmDialog
        open={splitMerge.candidate !== null}
        onOpenChange={(open) => !open && splitMerge.setCandidate(null)}
        title="Merge with next recording?"
        description={splitMerge.candidate ? mergeText(recording.title, splitMerge.candidate.title) : ""}
        confirmLabel="Merge"
        onConfirm={() => void splitMerge.merge()}
      />
      <UploadDialogs up={up} live={live} recordingId={id} />
      {notion.enabled && <NotionDialog notion={notion} content={notionContent()} />}
    </article>
    </ChatDock>
  );
}

/** Whether the window is shown and the document visible, checked every second. */
function useWindowVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const check = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", check);
    const t = setInterval(check, 1000);
    return () => {
      document.removeEventListener("visibilitychange", check);
      clearInterval(t);
    };
  }, []);
  return visible;
}
