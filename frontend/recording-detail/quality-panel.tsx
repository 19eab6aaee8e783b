// The quality indicators of the detail page: quality dots, the transcriber
// chip with its hover card, and the transcription quality panel above the
// transcript with its notice and regenerate offer.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { emit, invoke } from "../shell/bridge";
import { qualityColour, qualityText, QUALITY_MAX, sourceLabel, transcriberSettingsSection, transcriberUpgrades, type DeviceStage, type ProviderDescription, type SourceState } from "./providers";
import { toast } from "sonner";
import { errorText } from "../shell/bridge";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { Switch } from "../ui/switch";
import { speakerChipText, speakerLabelInfo, transcriptionQuality, type SpeakerMode, type TranscriptionSettings } from "./quality";

export const HOVER_CLOSE_MS = 120;

const COLOURS = { top: "#7c5cff", high: "#2e9d5b", mid: "#d08a1a", low: "#d64545" } as const;

export function QualityDots({ quality }: { quality: number }) {
  const colour = COLOURS[qualityColour(quality)];
  return (
    <span role="img" aria-label={qualityText(quality)} className="inline-flex items-end gap-[2px]" data-quality={quality}>
      {Array.from({ length: QUALITY_MAX }, (_, i) => (
        <span key={i} className="inline-block h-2.5 w-[3px] rounded-[1px]" style={{ background: colour, opacity: i < quality ? 1 : 0.24 }} />
      ))}
    </span>
  );
}

/** A trigger that opens a card on hover and closes it shortly after the pointer leaves both. */
export function HoverCard({ trigger, children, label }: { trigger: ReactNode; children: ReactNode; label: string }) {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const enter = () => {
    if (timer.current) clearTimeout(timer.current);
    setOpen(true);
  };
  const leave = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(false), HOVER_CLOSE_MS);
  };
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <span className="relative inline-flex" onPointerEnter={enter} onPointerLeave={leave} onFocus={enter} onBlur={leave}>
      {trigger}
      {open && (
        <div role="dialog" aria-label={label} className="absolute top-full left-0 z-40 mt-1 w-80 rounded-[12px] bg-[var(--ql-surface-menu)] p-3 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          {children}
        </div>
      )}
    </span>
  );
}

export function ProviderCard({ info }: { info: ProviderDescription }) {
  return (
    <div className="flex flex-col gap-1.5">
      <p className="t-body-strong">{info.name}</p>
      <p className="t-caption inline-flex items-center gap-2">
        <QualityDots quality={info.quality} /> {info.tier}
      </p>
      <p className="t-body-sm">{info.why}</p>
      {info.caveats && <p className="t-body-sm text-[var(--ql-fg-secondary)]">{info.caveats}</p>}
    </div>
  );
}

function openAiSettings(settingId?: string) {
  void emit("open-settings-modal", settingId ? { tab: "ai", settingId } : { tab: "ai" });
}

export function TranscriberChip({ info }: { info: ProviderDescription }) {
  const upgrades = transcriberUpgrades(info.quality);
  return (
    <HoverCard
      label="Transcribed by"
      trigger={
        <button type="button" data-testid="transcriber-chip" className="t-caption inline-flex items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5">
          <QualityDots quality={info.quality} />
          {info.name}
        </button>
      }
    >
      <p className="t-caption mb-2 text-[var(--ql-fg-secondary)]">Transcribed by</p>
      <ProviderCard info={info} />
      {upgrades.length > 0 && (
        <div className="mt-3 flex flex-col gap-1 border-t border-[var(--ql-border-subtle)] pt-2">
          <p className="t-label">
            Upgrade <span className="t-caption text-[var(--ql-fg-brand,#7c5cff)]">Recommended</span>
          </p>
          {upgrades.map((u) => (
            <button key={u.key} type="button" title="Change transcriber in Settings" className="t-body-sm flex items-center gap-2 rounded-[6px] px-1 py-0.5 text-left hover:bg-[var(--ql-surface-hover)]" onClick={() => openAiSettings(transcriberSettingsSection(u.description.id))}>
              <QualityDots quality={u.description.quality} />
              {u.name}
              <span className="t-caption text-[var(--ql-fg-secondary)]">{u.description.tier.replace(/ performance$/, "")}</span>
              {u.description.id === "ql_transcription" && <span className="t-caption">Recommended</span>}
            </button>
          ))}
        </div>
      )}
      <button type="button" className="t-label mt-2" onClick={() => openAiSettings()}>
        Manage in Settings
      </button>
    </HoverCard>
  );
}

export function SpeakerLabelChip({ mode, settings }: { mode: SpeakerMode; settings: TranscriptionSettings }) {
  const info = speakerLabelInfo(mode, settings.diarizationAvailable);
  const [enabled, setEnabled] = useState(settings.diarizationEnabled);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  const change = (next: boolean) => {
    setBusy(true);
    invoke("set_diarization_enabled", { enabled: next })
      .then(() => {
        setEnabled(next);
        if (next) toast.success("Speaker identification enabled", { description: "New recordings will use AI-powered speaker labels." });
        else toast.success("Speaker identification turned off", { description: "New recordings will fall back to channel-based labels." });
      })
      .catch((e) => toast.error(next ? "Could not enable speaker identification" : "Could not turn off speaker identification", { description: errorText(e) }))
      .finally(() => setBusy(false));
  };
  return (
    <>
      <HoverCard
        label="Speaker labels"
        trigger={
          <button type="button" data-testid="speaker-chip" className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5">
            {speakerChipText(info)}
          </button>
        }
      >
        <p className="t-label">Speaker labels</p>
        <p className="t-body-strong mt-1">{info.title}</p>
        <p className="t-body-sm mt-1">{info.summary}</p>
        <p className="t-body-sm mt-1">{info.why}</p>
        {info.caveats && <p className="t-body-sm mt-1 text-[var(--ql-fg-secondary)]">{info.caveats}</p>}
        {settings.diarizationAvailable ? (
          <div className="mt-2 flex flex-col gap-1 border-t border-[var(--ql-border-subtle)] pt-2">
            <div className="flex items-center justify-between gap-2">
              <span className="t-label">Speaker identification</span>
              <Switch checked={enabled} disabled={busy} aria-label="Speaker identification" onCheckedChange={(next) => (next ? setAsking(true) : change(false))} />
            </div>
            <p className="t-caption text-[var(--ql-fg-secondary)]">Turns speaker labels on/off for new recordings. This transcript keeps its current labels.</p>
            <button type="button" className="t-label w-fit" onClick={() => openAiSettings("diarization")}>
              Manage in Settings
            </button>
          </div>
        ) : (
          <button type="button" className="t-label mt-2" onClick={() => openAiSettings("diarization")}>
            Install diarization models
          </button>
        )}
      </HoverCard>
      <ConfirmDialog
        open={asking}
        onOpenChange={setAsking}
        title="Enable speaker identification?"
        description="Speaker identification isn't perfect, but it's better than nothing. If you want hyper-accurate speaker identification, use a hosted model — either through Quillory transcription or Deepgram. Otherwise accuracy may vary depending on the model and combination."
        confirmLabel="Turn on anyway"
        cancelLabel="Keep it off"
        onConfirm={() => change(true)}
      />
    </>
  );
}

const DEFAULT_SETTINGS: TranscriptionSettings = { currentBackend: "whisper", diarizationEnabled: false, diarizationAvailable: false, transcriptionReady: true };

/** Reads the current transcription settings once. Null until read. */
export function useTranscriptionSettings(): TranscriptionSettings | null {
  const [settings, setSettings] = useState<TranscriptionSettings | null>(null);
  useEffect(() => {
    let mounted = true;
    const backend = invoke("get_transcription_backend").then((v) => (typeof v === "string" && v ? v : "whisper"), () => "whisper");
    const enabled = invoke("get_diarization_enabled").then((v) => v === true, () => false);
    const available = invoke("is_diarization_available").then((v) => v === true, () => false);
    const ready = invoke("get_transcription_readiness").then(
      (v) => !(v && typeof v === "object" && v.isReady === false),
      () => true,
    );
    Promise.all([backend, enabled, available, ready])
      .then(([currentBackend, diarizationEnabled, diarizationAvailable, transcriptionReady]) => {
        if (mounted) setSettings({ currentBackend, diarizationEnabled, diarizationAvailable, transcriptionReady });
      })
      .catch((error) => {
        console.error("[TranscriptionQualityPanel] failed to load settings:", error);
        if (mounted) setSettings(DEFAULT_SETTINGS);
      });
    return () => {
      mounted = false;
    };
  }, []);
  return settings;
}

export interface QualityPanelProps {
  recording: { transcription_provider?: string | null; transcription_model?: string | null; diarization_mode?: string | null };
  settings: TranscriptionSettings | null;
  live: { state: SourceState; sharedCapture: "bot" | "desktop" | null; deviceStage: DeviceStage | null } | null;
  regenerate: ReactNode;
}

export function TranscriptionQualityPanel({ recording, settings, live, regenerate }: QualityPanelProps) {
  if (!settings) return <div data-testid="quality-panel" data-view="pending" className="h-[38px]" />;
  const q = transcriptionQuality(recording, settings);
  if (live) {
    const label = sourceLabel(live.state, { engine: q.stampedInfo.name, sharedCapture: live.sharedCapture, deviceStage: live.deviceStage });
    const pill = (
      <HoverCard label="Transcript source" trigger={<button type="button" data-testid="source-pill" className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5">{label.label}</button>}>
        <p className="t-label">Transcript source</p>
        <p className="t-body-sm mt-1">{label.detail}</p>
      </HoverCard>
    );
    if (label.hosted) return <div data-testid="quality-panel" data-view="hosted">{pill}</div>;
    return (
      <div data-testid="quality-panel" data-view="live" className="flex flex-wrap items-center gap-2">
        <TranscriberChip info={q.stampedInfo} />
        {pill}
      </div>
    );
  }
  if (q.view === "notice") {
    const warn = q.stampedInfo.warn;
    return (
      <div data-testid="quality-panel" data-view="notice" data-regenerate={q.offersRegenerate ? "true" : "false"} className={`flex flex-col gap-2 rounded-[12px] p-3 ${warn ? "bg-[var(--ql-surface-warning,#fff4d6)]" : "bg-[var(--ql-surface-hover)]"}`}>
        <p className="t-body-sm">
          {q.unknownModel ? "This transcript was made with an unknown model. New recordings use your " : `This transcript was made with ${q.stampedInfo.name}${labelsClause(q.speakerMode)}. New recordings use your `}
          <HoverCard label="Current settings" trigger={<button type="button" className="underline">current settings</button>}>
            <p className="t-label">Transcription model</p>
            <p className="t-body-sm mt-1 inline-flex items-center gap-2">
              {q.currentInfo.name} <QualityDots quality={q.currentInfo.quality} /> {q.currentInfo.tier}
            </p>
            <p className="t-label mt-2">Speaker labels</p>
            <p className="t-body-sm mt-1">{settings.diarizationEnabled ? "Local model · Turned on" : "Channel-based · Turned off"}</p>
          </HoverCard>
          .
        </p>
        {warn && <p className="t-body-sm">Lowest-quality model — expect missed words and weaker formatting. Regenerate with your current model for a cleaner transcript.</p>}
        <div className="flex gap-2">
          {q.offersRegenerate && regenerate}
          <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={() => openAiSettings()}>
            Go to Settings
          </button>
        </div>
      </div>
    );
  }
  if (q.view === "install") {
    return (
      <div data-testid="quality-panel" data-view="install" className="flex flex-col gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
        <p className="t-label">Transcription quality</p>
        <div className="flex items-center gap-2">
          <span className="t-body-sm">Transcription model</span>
          <span className="t-body-strong">No transcription model</span>
          <span className="t-caption text-[var(--ql-fg-secondary)]">Models not installed</span>
          <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-0.5" onClick={() => openAiSettings("ai-engines")}>
            Install
          </button>
        </div>
        <button type="button" className="t-label w-fit" onClick={() => openAiSettings()}>
          Go to Settings
        </button>
      </div>
    );
  }
  return (
    <div data-testid="quality-panel" data-view="inline" className="flex flex-wrap items-center gap-2">
      <TranscriberChip info={q.stampedInfo} />
      <span aria-hidden>·</span>
      <SpeakerLabelChip mode={q.speakerMode} settings={settings} />
    </div>
  );
}

function labelsClause(mode: string): string {
  if (mode === "local") return ", including on-device speaker labels";
  if (mode === "deepgram") return ", including Deepgram speaker labels";
  if (mode === "quillory") return ", including Quillory speaker labels";
  return "";
}

/** Whether the panel shows its own regenerate button (the toolbar then hides its own). */
export function panelOffersRegenerate(recording: QualityPanelProps["recording"], settings: TranscriptionSettings | null, live: boolean): boolean {
  if (!settings || live) return false;
  return transcriptionQuality(recording, settings).offersRegenerate;
}
