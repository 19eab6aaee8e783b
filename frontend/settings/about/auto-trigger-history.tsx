// The auto-trigger history of the About tab: why meeting detection started
// or stopped a recording this session, newest first, from the same debug
// state the floating status plate shows.

import { useEffect, useRef, useState } from "react";
import { detectorStatus, eventTime, useMeetingDebugState, type MeetingDebugEvent, type MeetingDebugState } from "../../library/meeting-debug/meeting-debug-state";
import { writeClipboardText } from "../../shell/clipboard";
import { Notice, Pill, SecondaryButton } from "../settings-controls";
import { SETTINGS_TARGET_REQUEST } from "../settings-jump";

/** The header's line under the title. */
export function historySummary(events: readonly MeetingDebugEvent[] | null, firstLoad: boolean): string {
  if (firstLoad) return "Loading detector state…";
  if (!events || events.length === 0) return "No auto-start or auto-stop events this session";
  const n = events.length;
  return `${n} ${n === 1 ? "event" : "events"} this session · Latest ${eventTime(events[0]!.recordedAt)}`;
}

const fixed = (v: number | null | undefined): string => (typeof v === "number" && Number.isFinite(v) ? v.toFixed(2) : "n/a");
const yesNo = (v: boolean | undefined): string => (v === true ? "Yes" : "No");
const textOr = (v: string | null | undefined, fallback: string): string => (typeof v === "string" && v ? v : fallback);
const capitalized = (v: string): string => v.charAt(0).toUpperCase() + v.slice(1);

/** "<Mode> mode · detect <x.xx> · auto-record <x.xx> · stop on|off". */
export function detectorSettingsLine(state: MeetingDebugState): string {
  const mode = state.detectionMode ? capitalized(state.detectionMode) : "Unknown";
  return `${mode} mode · detect ${fixed(state.detectionThreshold)} · auto-record ${fixed(state.autoRecordThreshold)} · stop ${state.autoStopEnabled ? "on" : "off"}`;
}

/** The facts under an event's reason: its method, confidence and how long detection took. */
export function eventFacts(e: MeetingDebugEvent): string[] {
  const r = e.raw;
  const facts = [textOr(r.detectionMethod, "Unknown method"), `Confidence ${fixed(r.confidence)}`];
  if (typeof r.detectDurationMs === "number" && Number.isFinite(r.detectDurationMs)) facts.push(`${Math.round(r.detectDurationMs)} ms`);
  return facts;
}

/** The lines of an opened event. */
export function eventDetailLines(e: MeetingDebugEvent): string[] {
  const r = e.raw;
  const configured = typeof r.gracePeriodSeconds === "number" ? r.gracePeriodSeconds : 0;
  const elapsed = typeof r.graceElapsedSeconds === "number" && Number.isFinite(r.graceElapsedSeconds) ? r.graceElapsedSeconds : null;
  return [
    `Stage: ${textOr(r.triggerStage, "n/a")}`,
    `Mode: ${textOr(r.detectionMode, "n/a")}`,
    `Thresholds: detect ${fixed(r.detectionSensitivityThreshold)} · auto ${fixed(r.autoRecordThresholdValue)}`,
    `Checks: detect ${yesNo(r.meetsDetectionThreshold)} · auto ${yesNo(r.meetsAutoRecordThreshold)} · end ${yesNo(r.meetsEndThreshold)}`,
    `Recording: ${e.recordingId ?? e.recordingIdBefore ?? "None"}`,
    `Meeting URL: ${textOr(r.meetingUrl, "None")}`,
    `Signal: raw ${yesNo(r.rawIsActive)} · computed ${yesNo(r.computedIsActive)}`,
    elapsed === null ? `Grace: ${configured}s configured` : `Grace: ${elapsed}s of ${configured}s`,
  ];
}

function CopyEventButton({ event }: { event: MeetingDebugEvent }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = async () => {
    try {
      await writeClipboardText(JSON.stringify(event.raw, null, 2));
      setCopied(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), 1200);
    } catch (error) {
      console.error("[MeetingDebug] Failed to copy event JSON:", error);
    }
  };
  return <SecondaryButton onClick={() => void copy()}>{copied ? "Copied" : "Copy event JSON"}</SecondaryButton>;
}

function EventRow({ event: e }: { event: MeetingDebugEvent }) {
  const [open, setOpen] = useState(false);
  const started = e.eventType === "auto-start";
  return (
    <li className="flex flex-col gap-1 rounded-[var(--ql-radius-md)] border border-[var(--ql-border-subtle)] px-3 py-2">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="flex flex-col gap-0.5 text-left">
        <span className="t-body-sm inline-flex items-center gap-2">
          <Pill tone={started ? "success" : "neutral"}>{started ? "Started" : "Stopped"}</Pill>
          <span className="t-body-strong">{textOr(e.raw.appName, "Unknown app")}</span>
          <span className="text-[var(--ql-fg-tertiary)]">{eventTime(e.recordedAt)}</span>
        </span>
        <span className="t-body-sm line-clamp-2">{e.reason}</span>
        <span className="t-micro text-[var(--ql-fg-tertiary)]">{eventFacts(e).join(" · ")}</span>
      </button>
      {open && (
        <div className="t-body-sm flex flex-col gap-0.5 font-mono text-[var(--ql-fg-secondary)]">
          {eventDetailLines(e).map((l) => (
            <span key={l} className="break-all">
              {l}
            </span>
          ))}
          <div className="pt-1">
            <CopyEventButton event={e} />
          </div>
        </div>
      )}
    </li>
  );
}

const TONE = { off: "neutral", watching: "success", meeting: "warning", recording: "error" } as const;

export function AutoTriggerHistory({ openRequest }: { openRequest: number }) {
  const hook = useMeetingDebugState(true);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (openRequest > 0) setOpen(true);
  }, [openRequest]);
  // A jump to this row from the settings' search opens it too.
  useEffect(() => {
    const onTarget = (e: Event) => {
      if ((e as CustomEvent).detail === "auto-trigger-history") setOpen(true);
    };
    window.addEventListener(SETTINGS_TARGET_REQUEST, onTarget);
    return () => window.removeEventListener(SETTINGS_TARGET_REQUEST, onTarget);
  }, []);
  const status = hook.state ? detectorStatus(hook.state) : null;
  const events = hook.state?.events ?? null;
  return (
    <section data-setting-id="auto-trigger-history" aria-label="Auto-trigger history" className="flex flex-col gap-2 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] px-4 py-3">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="flex items-center justify-between gap-3 text-left">
        <span className="flex flex-col gap-0.5">
          <span className="t-body-strong inline-flex items-center gap-2">
            Auto-trigger history {status && <Pill tone={TONE[status.key]}>{status.label}</Pill>}
          </span>
          <span className="t-body-sm text-[var(--ql-fg-secondary)]">{historySummary(events, hook.loading && !hook.state)}</span>
        </span>
      </button>
      {open && (
        <div className="flex flex-col gap-2">
          <p className="t-body-sm text-[var(--ql-fg-secondary)]">{status?.description ?? "Loading meeting detector state…"}</p>
          {hook.state && <p className="t-body-sm text-[var(--ql-fg-tertiary)]">{detectorSettingsLine(hook.state)}</p>}
          <div className="flex gap-2">
            <SecondaryButton aria-label="Refresh auto-trigger history" onClick={hook.refresh}>
              Refresh
            </SecondaryButton>
            <SecondaryButton aria-label="Clear auto-trigger history" disabled={hook.clearing || !events?.length} onClick={() => void hook.clear()}>
              Clear
            </SecondaryButton>
          </div>
          {hook.error && <Notice tone="error">{hook.error}</Notice>}
          {!events?.length ? (
            <p className="t-body-sm text-[var(--ql-fg-tertiary)]">
              <span className="t-body-strong block">No trigger history yet</span>
              Auto-start and auto-stop decisions will appear here,
              <br />
              newest first, up to 25 events this session.
            </p>
          ) : (
            <ul className="flex max-h-[360px] flex-col gap-1.5 overflow-y-auto">
              {events.map((e, i) => (
                <EventRow key={`${e.recordedAt}-${i}`} event={e} />
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
