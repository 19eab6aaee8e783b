// The screen-recording setup window ("screen-recording"): pick a display or
// a window from live thumbnails, choose the audio, transcript and camera
// overlay options, and start. After a successful start the window closes
// itself and hides the dashboard, so the dashboard is not in the capture.

import { AppWindow, Check, Loader2, Monitor, RefreshCw, ShieldAlert, Video, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { RecordingStatusProvider, useRecordingStatus } from "../../recording/recording-status-provider";
import { useListen } from "../../shell/listeners";
import { detectPlatform, type PlatformName } from "../../shell/platform";
import { hideWindow, showWindow, startWindowDrag, useOwnCloseRequest } from "../../shell/window-shell";
import { cn } from "../../ui/cn";
import { Switch } from "../../ui/switch";
import {
  checkCameraAccess,
  checkScreenPermission,
  closeCameraPreview,
  closeScreenRecordingSetup,
  errorBanner,
  openCameraPreview,
  openPrivacySettings,
  OVERLAY_POSITIONS,
  prepareSources,
  readScreenOptions,
  requestCameraAccess,
  ScreenRecordingError,
  sourcePreview,
  ThumbnailLoader,
  writeScreenOptions,
  type CaptureSource,
  type ScreenOptions,
} from "./screen-recording";

/** When the dashboard is hidden after a start: at once and twice more, in case it comes back. */
export const DASHBOARD_HIDE_DELAYS_MS = [0, 120, 320] as const;
export const CAMERA_RECHECK_MS = 1500;

const OVERLAY_OPEN = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [data-radix-popper-content-wrapper]';

function typing(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement);
}

function OptionSwitch({ label, text, checked, onChange }: { label: string; text: string; checked: boolean; onChange(v: boolean): void }) {
  return (
    <div className="flex items-start justify-between gap-3 py-2">
      <div className="flex flex-col gap-0.5">
        <span className="t-body-strong">{label}</span>
        <span className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</span>
      </div>
      <Switch aria-label={label} checked={checked} onCheckedChange={onChange} />
    </div>
  );
}

/**
 * What the setup says of the camera overlay. The Linux recorder saves the
 * screen only, so there the switch says so instead of promising a camera
 * in the video.
 */
export function cameraOverlayTexts(platform: PlatformName): { option: string; output: string } {
  if (platform === "linux")
    return {
      option: "Not available on Linux yet: the video is saved without your camera. The live preview still shows on your screen.",
      output: "On Linux the camera overlay is not added to the video yet.",
    };
  return {
    option: "Show a live webcam preview and render it into the final video.",
    output: "If camera overlay is enabled, a live preview appears while recording, the final screen video is rendered after you stop, and the raw webcam clip is kept in the recording folder.",
  };
}

function CornerTile({ value, label, selected, onChoose }: { value: string; label: string; selected: boolean; onChoose(): void }) {
  const [v, h] = value.split("-");
  return (
    <button
      type="button"
      aria-label={`Place camera overlay in the ${label.toLowerCase()} corner`}
      aria-pressed={selected}
      onClick={onChoose}
      className={cn("flex flex-col items-center gap-1 rounded-[var(--ql-radius-md)] border p-1.5", selected ? "border-[var(--ql-surface-brand)]" : "border-[var(--ql-border-subtle)]")}
    >
      <span className="relative block h-8 w-12 rounded-[3px] bg-[var(--ql-surface-hover-strong)]">
        <span className={cn("absolute size-2.5 rounded-full bg-[var(--ql-surface-brand)]", v === "top" ? "top-1" : "bottom-1", h === "left" ? "left-1" : "right-1")} />
      </span>
      <span className="t-micro">{label}</span>
    </button>
  );
}

function SourceTile({ source, selected, onChoose }: { source: CaptureSource; selected: boolean; onChoose(): void }) {
  const Icon = source.kind === "display" ? Monitor : AppWindow;
  return (
    <button
      type="button"
      data-source-id={source.id}
      aria-pressed={selected}
      onClick={onChoose}
      className={cn("flex flex-col gap-2 rounded-[var(--ql-radius-lg)] border p-2 text-left", selected ? "border-[var(--ql-surface-brand)] ring-2 ring-[var(--ql-surface-brand)]" : "border-[var(--ql-border-subtle)]")}
    >
      <span className="relative flex aspect-video w-full items-center justify-center overflow-hidden rounded-[var(--ql-radius-md)] bg-[var(--ql-surface-hover)]">
        {source.previewDataUrl ? (
          <img src={source.previewDataUrl} alt="" className={source.kind === "display" ? "size-full object-cover" : "max-h-full max-w-full object-contain"} />
        ) : (
          <Icon aria-hidden className="size-8 text-[var(--ql-fg-tertiary)]" />
        )}
        {selected && (
          <span className="absolute top-1.5 right-1.5 inline-flex size-5 items-center justify-center rounded-full bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)]">
            <Check aria-hidden className="size-3.5" />
          </span>
        )}
      </span>
      <span className="flex items-center gap-1.5">
        <Icon aria-hidden className="size-3.5 shrink-0" />
        <span className="t-body-strong truncate">{source.name}</span>
      </span>
      <span className="flex items-center justify-between gap-2">
        <span className="t-body-sm truncate text-[var(--ql-fg-secondary)]">{source.appName || (source.kind === "display" ? "Entire display" : "Application window")}</span>
        {source.width && source.height ? <span className="t-micro rounded-full bg-[var(--ql-surface-hover)] px-1.5">{`${source.width}x${source.height}`}</span> : null}
      </span>
    </button>
  );
}

function SetupForm() {
  const platform = detectPlatform();
  const recording = useRecordingStatus();
  const [options, setOptionsState] = useState<ScreenOptions>(readScreenOptions);
  const [sources, setSources] = useState<CaptureSource[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<ScreenRecordingError | null>(null);
  const [camera, setCamera] = useState<"unknown" | "granted" | "refused">("unknown");
  const [requestingCamera, setRequestingCamera] = useState(false);
  const [starting, setStarting] = useState(false);
  const [started, setStarted] = useState(false);
  const startedRef = useRef(false);
  const finished = useRef(false);
  const sourcesRef = useRef(sources);
  sourcesRef.current = sources;
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const setOptions = (patch: Partial<ScreenOptions>) =>
    setOptionsState((o) => {
      const next = { ...o, ...patch };
      writeScreenOptions(next);
      return next;
    });

  const loader = useMemo(
    () =>
      new ThumbnailLoader(
        sourcePreview,
        (id, url) => setSources((list) => list.map((s) => (s.id === id ? { ...s, previewDataUrl: url } : s))),
        () => sourcesRef.current.filter((s) => s.kind === optionsRef.current.surfaceKind),
      ),
    [],
  );
  useEffect(() => () => loader.dispose(), [loader]);

  const refresh = useCallback(async () => {
    console.info("[ScreenRecording] refreshing capture sources");
    setLoading(true);
    setError(null);
    loader.reset();
    try {
      const list = await prepareSources(platform);
      const kind = list.some((s) => s.kind === optionsRef.current.surfaceKind) ? optionsRef.current.surfaceKind : list.some((s) => s.kind === "display") ? "display" : "window";
      if (kind !== optionsRef.current.surfaceKind) setOptions({ surfaceKind: kind });
      setSources(list);
      sourcesRef.current = list;
      optionsRef.current = { ...optionsRef.current, surfaceKind: kind };
      setSelectedId((id) => (id && list.some((s) => s.id === id) ? id : (list.find((s) => s.kind === kind)?.id ?? null)));
    } catch (e) {
      console.error("[ScreenRecording] failed to prepare setup", e);
      setSources([]);
      setSelectedId(null);
      setError(e instanceof ScreenRecordingError ? e : new ScreenRecordingError("other", String(e)));
    } finally {
      setLoading(false);
    }
  }, [loader, platform]);

  useEffect(() => {
    showWindow().catch(() => {});
    void refresh();
    void checkCameraAccess().then((ok) => setCamera(ok ? "granted" : "refused"));
  }, [refresh]);

  // Thumbnails for the kind on show.
  useEffect(() => {
    if (!loading) loader.pass();
  }, [loading, sources.length, options.surfaceKind, loader]);

  // While the overlay is on without camera access, ask again every 1.5 s.
  useEffect(() => {
    if (!options.includeCamera || camera !== "refused") return;
    const timer = setInterval(() => void checkCameraAccess().then((ok) => ok && setCamera("granted")), CAMERA_RECHECK_MS);
    return () => clearInterval(timer);
  }, [options.includeCamera, camera]);

  // Coming back to the window: the user may have granted something meanwhile.
  useEffect(() => {
    const back = () => {
      if (document.visibilityState === "hidden") return;
      void checkCameraAccess().then((ok) => setCamera(ok ? "granted" : "refused"));
      void checkScreenPermission().then((ok) => ok && error && void refresh());
    };
    window.addEventListener("focus", back);
    document.addEventListener("visibilitychange", back);
    return () => {
      window.removeEventListener("focus", back);
      document.removeEventListener("visibilitychange", back);
    };
  }, [error, refresh]);

  // The live camera preview follows the wanted state and the corner.
  const previewWanted = options.includeCamera && camera !== "refused";
  useEffect(() => {
    if (startedRef.current) return;
    (previewWanted ? openCameraPreview(options.overlayPosition) : closeCameraPreview()).catch((e) => console.error("Failed to open live camera preview:", e));
  }, [previewWanted, options.overlayPosition]);

  const finish = useCallback(() => {
    if (finished.current) return;
    finished.current = true;
    closeScreenRecordingSetup().catch((e) => console.error("Failed to close screen recording window after start:", e));
    for (const delay of DASHBOARD_HIDE_DELAYS_MS) {
      const hide = () => hideWindow("dashboard").catch((e) => console.error("Failed to hide dashboard window after starting screen recording:", e));
      if (delay === 0) void hide();
      else setTimeout(() => void hide(), delay);
    }
  }, []);

  useEffect(() => {
    if (started && recording.status === "recording") finish();
  }, [started, recording.status, finish]);
  useListen("recording-started", () => {
    if (starting || startedRef.current) finish();
  }, "ScreenRecording");

  // On the window's own close request the window closes itself once this
  // is done, so the core is not asked to close it as well.
  const close = useCallback(async (ownRequest = false) => {
    const work: Promise<unknown>[] = [];
    if (!startedRef.current) work.push(closeCameraPreview().catch(() => {}));
    if (!ownRequest) work.push(closeScreenRecordingSetup().catch(() => {}));
    await Promise.all(work);
  }, []);
  useOwnCloseRequest(() => close(true), "ScreenRecording");

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || typing(e.target) || document.querySelector(OVERLAY_OPEN)) return;
      e.preventDefault();
      void close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [close]);

  const selected = sources.find((s) => s.id === selectedId) ?? null;
  const otherRecording = recording.status !== "idle" && !startedRef.current;
  const cameraBlocked = options.includeCamera && camera === "refused";
  const canStart = selected && !error && !loading && !starting && !otherRecording && !cameraBlocked;

  const start = async () => {
    if (!selected || starting || otherRecording) return;
    console.info("[ScreenRecording] starting", selected.id, selected.kind, { mic: options.includeMic, systemAudio: options.includeSystemAudio, transcript: options.includeTranscript });
    setStarting(true);
    try {
      const ok = await recording.start({
        origin: "screen-recording",
        captureMode: "screen",
        screenSource: { ...selected, previewDataUrl: undefined },
        micMuted: !options.includeMic,
        speakerMuted: !options.includeSystemAudio,
        captureSystemAudio: options.includeSystemAudio,
        screenTranscriptEnabled: options.includeTranscript,
        includeCamera: options.includeCamera,
        cameraOverlayPosition: options.overlayPosition,
        mirrorCamera: options.mirrorCamera,
        awaitStableState: false,
        skipAutoOpenRecordingPage: true,
      });
      if (!ok) return setStarting(false);
    } catch (e) {
      console.error("Failed to start screen recording from popup window:", e);
      return setStarting(false);
    }
    startedRef.current = true;
    setStarted(true);
    (options.includeCamera ? openCameraPreview(options.overlayPosition) : closeCameraPreview()).catch((e) => console.error("Failed to update live camera preview window:", e));
    finish();
  };

  const grantCamera = async () => {
    setRequestingCamera(true);
    const asked = await requestCameraAccess();
    const checked = await checkCameraAccess();
    setCamera(checked || asked ? "granted" : "refused");
    setRequestingCamera(false);
  };

  const chooseKind = (kind: "display" | "window") => {
    setOptions({ surfaceKind: kind });
    if (!selected || selected.kind !== kind) setSelectedId(sources.find((s) => s.kind === kind)?.id ?? null);
  };

  if (started) return <div className="h-screen bg-transparent" />;

  const shown = sources.filter((s) => s.kind === options.surfaceKind);
  const cameraText = cameraOverlayTexts(platform);
  const banner = error ? errorBanner(error, platform) : null;
  const permissionBanner = error && (error.code === "permission-denied" || error.code === "camera-permission-denied");

  return (
    <div data-view="ScreenRecordingSetupWindow" className="flex h-screen flex-col bg-[var(--background)] text-[var(--ql-fg-primary)]">
      <header
        data-drag-region
        onPointerDown={(e) => {
          if (e.button === 0 && !(e.target as HTMLElement).closest("button")) startWindowDrag().catch(() => {});
        }}
        className="flex shrink-0 flex-col gap-1 px-6 pt-5 pb-3"
      >
        <div className="flex items-center gap-2">
          <Video aria-hidden className="size-5" />
          <h1 className="t-title-lg flex-1">New Screen Recording</h1>
          <kbd className="t-micro rounded-[4px] border border-[var(--ql-border-subtle)] px-1.5 py-0.5 text-[var(--ql-fg-tertiary)]">ESC</kbd>
          <button type="button" aria-label="Close" onClick={() => void close()} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
            <X aria-hidden className="size-4" />
          </button>
        </div>
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">Choose what to capture, set your audio and camera options, then start recording.</p>
      </header>
      {otherRecording && (
        <div role="alert" className="t-body-sm mx-6 mb-2 rounded-[var(--ql-radius-md)] border border-[var(--ql-status-paused-border)] bg-[var(--ql-status-paused-soft)] px-3 py-2">
          Finish the current recording before starting a new screen capture.
        </div>
      )}
      <div className="flex min-h-0 flex-1 gap-3 px-6">
        {/* The switches sit at the column's right edge, and WebKit's overlay
            scroll bar lies over the content and reserves no gutter: however
            thin it is drawn, it takes the clicks on the 21 px it covers
            (and widens to them under the pointer). The right padding is
            wider than that; the column takes that room from the gap beside
            it, so its options keep their width. */}
        <aside className="flex w-[236px] shrink-0 flex-col gap-4 overflow-y-auto pr-6 pb-4">
          <h2 className="t-title-md">Options</h2>
          <section className="flex flex-col gap-2">
            <span className="t-label text-[var(--ql-fg-secondary)]">Capture</span>
            {(
              [
                ["display", "Whole screen", "Record an entire display"],
                ["window", "Single window", "Record one app window"],
              ] as const
            ).map(([kind, title, text]) => (
              <button
                key={kind}
                type="button"
                aria-pressed={options.surfaceKind === kind}
                onClick={() => chooseKind(kind)}
                className={cn("flex flex-col rounded-[var(--ql-radius-md)] border px-3 py-2 text-left", options.surfaceKind === kind ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-hover)]" : "border-[var(--ql-border-subtle)]")}
              >
                <span className="t-body-strong">{title}</span>
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</span>
              </button>
            ))}
          </section>
          <section className="flex flex-col">
            <span className="t-label text-[var(--ql-fg-secondary)]">Audio & Camera</span>
            <OptionSwitch label="Microphone" text="Add your voice." checked={options.includeMic} onChange={(v) => setOptions({ includeMic: v })} />
            <OptionSwitch label="System audio" text="Add meeting or app sound." checked={options.includeSystemAudio} onChange={(v) => setOptions({ includeSystemAudio: v })} />
            <OptionSwitch label="Auto-generate transcript" text="Run transcription after this recording. You can generate it later." checked={options.includeTranscript} onChange={(v) => setOptions({ includeTranscript: v })} />
            <OptionSwitch label="Camera overlay" text={cameraText.option} checked={options.includeCamera} onChange={(v) => setOptions({ includeCamera: v })} />
          </section>
          {cameraBlocked && (
            <div role="alert" className="t-body-sm flex flex-col gap-2 rounded-[var(--ql-radius-md)] border border-[var(--ql-status-paused-border)] bg-[var(--ql-status-paused-soft)] px-3 py-2">
              <span className="t-body-strong">Camera permission required</span>
              <span>The camera overlay is on, but Quillory doesn't have camera access yet. Grant access to record your webcam, or turn the overlay off below.</span>
              <button type="button" disabled={requestingCamera} onClick={() => void grantCamera()} className="t-label rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-[var(--ql-fg-on-brand)]">
                {requestingCamera ? "Requesting…" : "Grant camera access"}
              </button>
              <button type="button" onClick={() => setOptions({ includeCamera: false })} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                Turn off camera overlay
              </button>
            </div>
          )}
          {options.includeCamera && (
            <section className="flex flex-col gap-2">
              <OptionSwitch label="Mirror camera" text="Flip the live preview and saved camera overlay horizontally." checked={options.mirrorCamera} onChange={(v) => setOptions({ mirrorCamera: v })} />
              <span className="t-label text-[var(--ql-fg-secondary)]">Overlay corner</span>
              <div className="grid grid-cols-2 gap-2">
                {OVERLAY_POSITIONS.map((p) => (
                  <CornerTile key={p.value} value={p.value} label={p.label} selected={options.overlayPosition === p.value} onChoose={() => setOptions({ overlayPosition: p.value })} />
                ))}
              </div>
            </section>
          )}
          <section className="flex flex-col gap-1">
            <span className="t-label text-[var(--ql-fg-secondary)]">Output</span>
            <p className="t-body-sm text-[var(--ql-fg-tertiary)]">
              Video saves locally automatically. Transcripts are off by default for screen recordings and can be generated from the recording page. {cameraText.output}
            </p>
          </section>
        </aside>
        <main className="flex min-w-0 flex-1 flex-col gap-3 overflow-y-auto pb-4">
          <div className="flex items-center justify-between">
            <h2 className="t-title-md">{options.surfaceKind === "display" ? "Pick which display to capture" : "Pick the window you want to record"}</h2>
            <button type="button" disabled={loading} onClick={() => void refresh()} className="t-label inline-flex h-8 items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-3">
              {loading ? <Loader2 aria-hidden className="size-3.5 animate-spin" /> : <RefreshCw aria-hidden className="size-3.5" />}
              {loading ? "Refreshing" : "Refresh"}
            </button>
          </div>
          {banner ? (
            <div
              role="alert"
              data-error-code={error!.code}
              className={cn("flex flex-col gap-2 rounded-[var(--ql-radius-lg)] border px-4 py-3", permissionBanner ? "border-[var(--ql-status-paused-border)] bg-[var(--ql-status-paused-soft)]" : "border-[var(--ql-fg-destructive)] bg-[var(--ql-surface-destructive)]")}
            >
              <span className="t-body-strong inline-flex items-center gap-1.5">
                <ShieldAlert aria-hidden className="size-4" />
                {banner.title}
              </span>
              {banner.description && <span className="t-body-sm">{banner.description}</span>}
              {permissionBanner && (
                <div className="flex gap-2">
                  <button type="button" onClick={() => openPrivacySettings(error!.code === "camera-permission-denied" ? "camera" : "screen", platform)} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                    Open System Settings
                  </button>
                  <button type="button" disabled={loading} onClick={() => void refresh()} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                    {loading ? "Checking..." : "Recheck"}
                  </button>
                </div>
              )}
            </div>
          ) : loading && sources.length === 0 ? (
            <div aria-label="Loading sources" className="grid grid-cols-2 gap-3">
              {Array.from({ length: options.surfaceKind === "display" ? 2 : 6 }, (_, i) => (
                <div key={i} className="aspect-video animate-pulse rounded-[var(--ql-radius-lg)] bg-[var(--ql-surface-hover)]" />
              ))}
            </div>
          ) : shown.length === 0 ? (
            <div className="flex flex-col items-center gap-1 py-12 text-center">
              <span className="t-body-strong">{options.surfaceKind === "display" ? "No displays are available right now" : "No windows are available right now"}</span>
              {options.surfaceKind === "window" && <span className="t-body-sm text-[var(--ql-fg-secondary)]">Make sure the window is visible on screen and try Refresh.</span>}
            </div>
          ) : (
            <div className="grid grid-cols-2 gap-3">
              {shown.map((s) => (
                <SourceTile key={s.id} source={s} selected={s.id === selectedId} onChoose={() => setSelectedId(s.id)} />
              ))}
            </div>
          )}
        </main>
      </div>
      <footer className="flex shrink-0 items-center gap-3 border-t border-[var(--ql-border-subtle)] px-6 py-3">
        <button type="button" onClick={() => void close()} className="t-body-strong rounded-full px-4 py-1.5 hover:bg-[var(--ql-surface-hover)]">
          Cancel
        </button>
        <div className="flex min-w-0 flex-1 items-center gap-2">
          {selected ? (
            <>
              {selected.previewDataUrl ? <img src={selected.previewDataUrl} alt="" className="h-8 w-14 rounded object-cover" /> : selected.kind === "display" ? <Monitor aria-hidden className="size-5" /> : <AppWindow aria-hidden className="size-5" />}
              <span className="flex min-w-0 flex-col">
                <span className="t-body-strong truncate">{selected.name}</span>
                <span className="t-body-sm truncate text-[var(--ql-fg-secondary)]">{selected.appName || (selected.kind === "display" ? "Entire display" : "Application window")}</span>
              </span>
            </>
          ) : (
            <span className="flex flex-col">
              <span className="t-body-strong">Choose a source to continue</span>
              <span className="t-body-sm text-[var(--ql-fg-secondary)]">The start button stays pinned here while you browse sources.</span>
            </span>
          )}
        </div>
        <button
          type="button"
          disabled={!canStart}
          onClick={() => void start()}
          className="t-body-strong inline-flex h-10 items-center gap-2 rounded-full bg-[var(--ql-surface-record,var(--ql-surface-brand))] px-5 text-white disabled:opacity-50"
        >
          {otherRecording ? (
            "Recording in progress"
          ) : starting ? (
            <>
              <Loader2 aria-hidden className="size-4 animate-spin" /> Starting...
            </>
          ) : (
            "Start recording"
          )}
        </button>
      </footer>
    </div>
  );
}

export function ScreenRecordingSetupWindow() {
  return (
    <RecordingStatusProvider windowLabel="screen-recording">
      <SetupForm />
    </RecordingStatusProvider>
  );
}

export default ScreenRecordingSetupWindow;
