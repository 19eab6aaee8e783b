// The auto-trigger history of the About tab: why meeting detection started
// or stopped a recording this session, newest first, from the same debug
// state the floating status plate shows.

import { useEffect, useState } from "react";
import { detectorStatus, eventTime, useMeetingDebugState, type MeetingDebugEvent } from "../../library/meeting-debug/meeting-debug-state";
import { Notice, Pill, SecondaryButton } from "../settings-controls";

/** The header's line under the title. */
export function historySummary(events: readonly MeetingDebugEvent[] | null, firstLoad: boolean): string {
  if (firstLoad) return "Loading detector state…";
  if (!events || events.length === 0) return "No auto-start or auto-stop events this session";
  const n = events.length;
  return `${n} ${n === 1 ? "event" : "events"} this session · Latest ${eventTime(events[0]!.recordedAt)}`;
}

const TONE = { off: "neutral", watching: "success", meeting: "warning", recording: "error" } as const;

export function AutoTriggerHistory({ openRequest }: { openRequest: number }) {
  const hook = useMeetingDebugState(true);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (openRequest > 0) setOpen(true);
  }, [openRequest]);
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
                <li key={`${e.recordedAt}-${i}`} className="flex flex-col gap-0.5 rounded-[var(--ql-radius-md)] border border-[var(--ql-border-subtle)] px-3 py-2">
                  <span className="t-body-sm inline-flex items-center gap-2">
                    <Pill tone={e.eventType === "auto-start" ? "success" : "neutral"}>{e.eventType === "auto-start" ? "Started" : "Stopped"}</Pill>
                    <span className="text-[var(--ql-fg-tertiary)]">{eventTime(e.recordedAt)}</span>
                  </span>
                  <span className="t-body-sm line-clamp-2">{e.reason}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
