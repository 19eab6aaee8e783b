// The "meeting-debug" window: one status plate telling what the meeting
// detector does now and how many events it recorded. A developer aid, shown
// only while the two developer flags are on; a click opens the auto-trigger
// history in the settings.

import { Activity, AlertTriangle, ChevronRight } from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { meetingDebugFlagsOn } from "../../shell/feature-flags";
import { cn } from "../../ui/cn";
import { detectorStatus, eventCountBadge, eventTime, useMeetingDebugState, type DetectorStatusKey, type MeetingDebugStateHook } from "./meeting-debug-state";

/** Follows the two developer flags through storage changes and "feature-flags-changed". */
function useMeetingDebugFlags(): boolean {
  const [on, setOn] = useState(meetingDebugFlagsOn);
  useEffect(() => {
    const read = () => setOn(meetingDebugFlagsOn());
    window.addEventListener("storage", read);
    window.addEventListener("feature-flags-changed", read);
    return () => {
      window.removeEventListener("storage", read);
      window.removeEventListener("feature-flags-changed", read);
    };
  }, []);
  useListen("feature-flags-changed", () => setOn(meetingDebugFlagsOn()), "MeetingDebug");
  return on;
}

const DOT: Record<DetectorStatusKey, string> = {
  off: "bg-[var(--ql-fg-tertiary)]",
  watching: "bg-[var(--ql-status-success)]",
  meeting: "bg-[var(--ql-status-paused)] animate-pulse",
  recording: "bg-[var(--record-button-bg,var(--ql-status-recording))] animate-pulse",
};

export interface PlateTexts {
  label: string;
  description: string;
  status: DetectorStatusKey | null;
}

/** The plate's label and line for the hook's state. */
export function plateTexts({ state, loading, error }: Pick<MeetingDebugStateHook, "state" | "loading" | "error">): PlateTexts {
  const status = state ? detectorStatus(state) : null;
  const label = error ? "Detector unavailable" : status ? status.label : loading ? "Loading detector…" : "Detector unavailable";
  const newest = state?.events[0];
  const description = error
    ? error
    : newest && newest.reason
      ? `${newest.reason} · ${eventTime(newest.recordedAt)}`
      : status
        ? status.description
        : "Loading the current meeting detector state.";
  return { label, description, status: error ? null : (status?.key ?? null) };
}

export function MeetingDebugPlate({ hook }: { hook: MeetingDebugStateHook }) {
  const { label, description, status } = plateTexts(hook);
  const badge = eventCountBadge(hook.state?.events.length ?? 0);
  const open = () =>
    invoke("open_settings_window", { tab: "about", settingId: "auto-trigger-history" }).catch((error) =>
      console.error("[MeetingDebug] Failed to open auto-trigger history:", error),
    );
  return (
    <button
      type="button"
      data-testid="meeting-debug-plate"
      data-status={status ?? "unavailable"}
      aria-label={`${label}. Open auto-trigger history`}
      title={`${description}\nClick to open auto-trigger history.`}
      onClick={() => void open()}
      className="flex h-full w-full items-center gap-2.5 rounded-[16px] border border-[var(--floating-bar-border)] bg-[var(--floating-bar-bg)] px-3 text-left text-[var(--floating-bar-fg)]"
    >
      <span className={cn("inline-flex size-8 shrink-0 items-center justify-center rounded-full", hook.error ? "bg-[var(--floating-bar-error-bg)] text-[var(--floating-bar-error-fg)]" : "bg-[var(--floating-bar-hover)]")}>
        {hook.error ? <AlertTriangle aria-hidden className="size-4" /> : <Activity aria-hidden className="size-4" />}
      </span>
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="flex items-center gap-1.5">
          <span aria-hidden data-testid="meeting-debug-dot" className={cn("size-2 shrink-0 rounded-full", status ? DOT[status] : "bg-[var(--floating-bar-error-fg)]")} />
          <span className="t-body-strong truncate">{label}</span>
          {badge && (
            <span data-testid="meeting-debug-count" className="t-caption shrink-0 rounded-full bg-[var(--floating-bar-hover)] px-1.5 tabular-nums">
              {badge}
            </span>
          )}
        </span>
        <span className="t-caption truncate text-[var(--floating-bar-fg-muted)]">{description}</span>
      </span>
      <ChevronRight aria-hidden className="size-4 shrink-0 text-[var(--floating-bar-fg-muted)]" />
    </button>
  );
}

export function MeetingDebugWindow() {
  const on = useMeetingDebugFlags();
  const hook = useMeetingDebugState(on);

  useEffect(() => {
    const root = document.documentElement;
    const had = root.classList.contains("transparent-window");
    root.classList.add("transparent-window");
    document.body.classList.add("transparent-window");
    return () => {
      if (!had) root.classList.remove("transparent-window");
      document.body.classList.remove("transparent-window");
    };
  }, []);

  // The window has no business on screen without both flags.
  useEffect(() => {
    if (!on) invoke("close_meeting_debug_window").catch((error) => console.error("[MeetingDebug] Failed to close meeting debug window:", error));
  }, [on]);

  if (!on) return <main data-view="Meeting debug" className="h-screen w-screen bg-transparent" />;
  return (
    <main data-view="Meeting debug" className="h-screen w-screen bg-transparent p-1">
      <MeetingDebugPlate hook={hook} />
    </main>
  );
}
