// RecordingDetail: one local recording or snippet inside the dashboard, its
// title, times, speakers, tags and collection, its media, and its panes
// (Transcript, Notes, and the AI panes when the assistant is ready). The same
// page shows a recording still being captured ("live"): then it shows the
// live status, the capture notices and the live transcript instead of media.
//
// The dashboard mounts one page per recording id (keyed), so everything here
// starts fresh for each recording; answers that arrive after the page went
// away are dropped.

import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { LocalRecording } from "../library/recordings/recording-model";
import { useRecordingController, useRecordingField } from "../recording/recording-status-provider";
import { trackEvent } from "../shell/analytics";
import { assetUrl } from "../shell/asset-url";
import { mediaErrorReason } from "../shell/media-error";
import { emit, invoke } from "../shell/bridge";
import { deviceWord } from "../shell/platform";
import { readKey } from "../shell/storage";
import { offerTriggerDebug, readSnippetOutcome, transcriptionBackendToShow } from "../shell/trigger-record";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { LivePill, livePill, NoticeCard, useCaptureNotices, useMinuteClock } from "./live-parts";
import { AudioPlayerBar, ScreenVideo } from "./media";
import { CloudCapture } from "./cloud-capture";
import { panelOffersRegenerate, TranscriptionQualityPanel, useTranscriptionSettings } from "./quality-panel";
import { TranscriptPane } from "./transcript-pane";
import { RegenerateDialog, useRegenerate } from "./regenerate";
import { CollectionMenu, useCollections } from "./collection-menu";
import { DetailHeader } from "./detail-header";
import { DetailRows } from "./detail-rows";
import { shownLines, transcriptText } from "./transcript-lines";
import { TriggerDialog } from "./trigger-dialog";
import { ChatDock } from "./chat-dock";
import { MeetingRowValue, mergeText, splitTitle, SuggestionBanner, useMeetingLinks, useSplitMerge } from "./meeting-row";
import { NotionDialog, useNotionExport, type NotionContent } from "./notion-export";
import { SharedCallBanner, SharedCallRowValue, useSharedCall, type SharedCaptureState } from "./shared-call";
import { UploadDialogs, UploadIcon, UploadRowValue, useCloudUpload } from "./upload-controls";
import { UploadMenu } from "./upload-menu";
import { useRecordingChat } from "./recording-chat";
import { EnhancedPane, NotesPane, SummaryPane } from "./notes-panes";
import { useNotes } from "./use-notes";
import { useEnhancedNotes, useSummary } from "./use-summary";
import { pathOf, useRecordingMedia } from "./use-recording-media";
import { useLiveTranscript } from "./use-live-transcript";
import { useAssistantStatus } from "./use-assistant-status";
import { useFinalTranscriptPass } from "./use-final-pass";
import { useSnippetRefresh } from "./use-snippet-refresh";
import { useTranscriptFollow } from "./use-transcript-follow";
import { useRecordingActions } from "./use-recording-actions";
import { CaptureChip, useMirroredCaptureStatus } from "../recording/capture-chip";
import { finalisationError, finalisingKind, TAB_LABELS, visibleTabs, type Tab } from "./detail-text";
import { useSummaryTemplates } from "../settings/templates/summary-templates";
import { useReleasedMediaRef } from "../shell/media-release";

export { NOTES_SAVE_MS } from "./use-notes";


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
  /** Open with the AI chat shown (the list's "Ask AI"); onChatOpened says it was. */
  openChatOnOpen?: boolean;
  onChatOpened?(id: string): void;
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
  const recordingRef = useRef(recording);
  recordingRef.current = recording;
  const actions = useRecordingActions({ recording, recordingRef, alive, onBack: props.onBack, onRecordingUpdate: props.onRecordingUpdate });
  const { titleDraft, setTitleDraft, editingTitle, setEditingTitle, favorite, deleteError } = actions;
  const { update, saveTitle, toggleFavorite, showInFileManager, archive, unarchive, remove } = actions;
  const notesState = useNotes(id, recording.title, recording.notes);
  const notes = notesState.edited;
  const media = useRecordingMedia({ id, live, recordingRef, alive, loadNotes: notesState.load });
  const { loading, loadedOnce, showSkeleton, captureMode, audioAddress, audioFailure, setAudioFailure, videoAddress, cameraAddress, player, setPlayer, lines, setLines, loadTranscript } = media;
  const { liveView, intake } = useLiveTranscript({ id, live, transcriptShown: tab === "transcript", alive, setLines });
  const [notesPreview, setNotesPreview] = useState(false);
  const [cameFromNotes, setCameFromNotes] = useState(false);
  const { ai, aiReady } = useAssistantStatus(id, live, alive);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [confirmArchive, setConfirmArchive] = useState(false);
  const [triggerOpen, setTriggerOpen] = useState(false);
  const [devMode] = useState(() => readKey("devMode") === "true");
  const audioRef = useRef<HTMLAudioElement>(null);
  const releasedAudioRef = useReleasedMediaRef(audioRef);
  const activeTabRef = useRef<Tab>(tab);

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
  const mirroredCapture = useMirroredCaptureStatus();
  const sharedState = props.sharedCapture ?? (mirroredCapture as SharedCaptureState);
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

  // ---- background loads ----
  const collections = useCollections(id, alive);

  // ---- core events ----
  const { finalising, finalBackend, finalError } = useFinalTranscriptPass({ id, alive, onRecordingUpdate: props.onRecordingUpdate, setLines });
  useSnippetRefresh({ id, snippet, alive, onRecordingUpdate: props.onRecordingUpdate });

  // ---- transcript follow: keeps the newest live line in view ----
  const { follow, pageRef, onScroll } = useTranscriptFollow({ live, snippet, openedFromScreenTab: props.openedFromScreenTab, liveView, activeTabRef });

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
  const regen = useRegenerate({ id, live, screen, hasContent, hasAudio: audioAddress !== null, finalising, alive, onRecordingUpdate: props.onRecordingUpdate, loadTranscript });
  const { label: regenerateLabel, regenerating, progress, control: regenerate } = regen;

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
  useEffect(() => {
    if (!props.openChatOnOpen) return;
    openChat();
    props.onChatOpened?.(id);
    // Once per request: the dashboard clears it when told.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, props.openChatOnOpen]);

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
    <>
    <article ref={pageRef} onScroll={onScroll} data-testid="recording-page" data-view="RecordingDetail" data-recording-id={id} data-live={live ? "true" : "false"} data-tab={activeTab} data-notes-focus={props.focusNotesOnOpen ?? 0} data-transcript-focus={props.focusTranscriptOnOpen ?? 0} className="relative flex h-full flex-col overflow-y-auto">
      <DetailHeader
        recording={recording}
        live={live}
        screen={screen}
        favorite={favorite}
        showTrigger={showTrigger}
        playerSeconds={player.current}
        splitMerge={splitMerge}
        chatHidden={chat.sidebar && chat.hidden}
        uploadMenu={!live ? <UploadMenu up={up} notion={notion} content={notionContent} live={live} /> : null}
        openedFromArchive={props.openedFromArchive}
        onBack={props.onBack}
        onUnarchive={unarchive}
        onToggleFavorite={toggleFavorite}
        onOpenTrigger={() => setTriggerOpen(true)}
        onSplit={setConfirmSplit}
        onArchive={() => setConfirmArchive(true)}
        onDelete={() => setConfirmDelete(true)}
        onOpenChat={openChat}
        onOpenSettings={openSettings}
      />

      <div className="flex flex-col gap-4 px-8" style={{ paddingBottom: !chat.sidebar && chat.open ? 500 : 96 }}>
        {live && (
          <div className="flex flex-wrap items-center gap-2">
            <LivePill pill={pill} recordingId={id} />
            {!dictating && <CaptureChip status={mirroredCapture} transcriptRequested={tab === "transcript"} deviceTranscription={liveView?.deviceStage ?? null} />}
          </div>
        )}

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

        <DetailRows
          recording={recording}
          live={live}
          createdMs={createdMs}
          endMs={endMs}
          durationSeconds={durationSeconds}
          sharedCall={live && sharedCall ? <SharedCallRowValue call={sharedCall} state={sharedState} clock={clock} /> : null}
          collection={<CollectionMenu recording={recording} live={live} collections={collections} alive={alive} onRecordingUpdate={props.onRecordingUpdate} update={update} onShowFile={showInFileManager} />}
          showSpeakers={!dictating && !props.openedFromScreenTab}
          showMeeting={!snippet && !props.openedFromScreenTab}
          meeting={<MeetingRowValue recording={recording} links={links} onNavigateToMeeting={props.onNavigateToMeeting} />}
          upload={dictating ? null : { icon: <UploadIcon uploaded={up.link.status === "uploaded"} />, value: <UploadRowValue up={up} live={live} /> }}
          alive={alive}
          update={update}
          onNavigateToDate={props.onNavigateToDate}
          onNavigateToSpeakers={props.onNavigateToSpeakers}
        />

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
              ref={releasedAudioRef}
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
        {!snippet && <CloudCapture recording={recording} live={live} signedIn={up.signedIn} link={up.link} onSignIn={() => openSettings("account", "quillory-account")} />}

        <div role="tablist" aria-label="Recording panes" className="flex gap-1 border-b border-[var(--ql-border-subtle)]">
          {tabs.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              data-ql-box={`tab-${t}`}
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

      <RegenerateDialog regen={regen} />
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
    {/* Beside the page, not in it: the page scrolls (a live transcript
        follows its end), and a card placed in it would scroll away with the
        text it was placed over. */}
    {live && !dictating && notices.shown && <NoticeCard notice={notices.shown} onDismiss={notices.dismiss} onSettings={(url) => void invoke("open_url", { url }).catch((e) => console.error("[RecordingDetail] Could not open settings:", e))} />}
    </>
    </ChatDock>
  );
}
