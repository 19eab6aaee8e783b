// The mark on the recording in progress, saying what its controls are doing.

import { useEffect, useState } from "react";

import type { ControlState } from "../../recording/recording-snapshot";
import { useOptionalRecordingStatus } from "../../recording/recording-status-provider";
import { cn } from "../../ui/cn";
import { everySecondOnTheBeat } from "../../ui/second-beat";
import { Tooltip } from "../../ui/tooltip";

export interface LiveBadgeLook {
  text: string;
  tone: "recording" | "paused";
  tooltip: string;
}

const TEXTS: Record<Exclude<ControlState, "idle" | "recording">, string> = {
  pausing: "Pausing",
  resuming: "Resuming",
  stopping: "Stopping",
  partial: "Partially paused",
  uncertain: "Check recording",
  paused: "Paused",
};

/** The badge's text, colour and tooltip; a control message replaces the tooltip. */
export function liveBadgeLook(state: ControlState, message: string | null = null): LiveBadgeLook {
  if (state === "recording" || state === "idle") return { text: "Recording", tone: "recording", tooltip: message || "Recording in progress" };
  const text = TEXTS[state];
  return { text, tone: "paused", tooltip: message || `${text}.` };
}

export function LiveRecordingBadge({ state, message }: { state?: ControlState; message?: string | null }) {
  const status = useOptionalRecordingStatus();
  const look = liveBadgeLook(state ?? status?.controlState ?? "recording", message !== undefined ? message : (status?.controlMessage ?? null));
  return (
    <Tooltip label={look.tooltip}>
    <span
      data-testid="live-badge"
      data-tone={look.tone}
      aria-description={look.tooltip}
      className={cn(
        "t-caption ml-2 inline-flex shrink-0 items-center gap-1 rounded-full px-1.5",
        look.tone === "recording" ? "bg-[var(--ql-status-recording-soft)] text-[var(--ql-status-recording)]" : "bg-[var(--ql-status-paused-soft)] text-[var(--ql-status-paused)]",
      )}
    >
      <BlinkingDot blinking={look.tone === "recording"} className="size-1.5" testId="live-badge-dot" />
      {look.text}
    </span>
    </Tooltip>
  );
}

/**
 * The dot that blinks while the recording runs, in the colour of its text:
 * lit for a second, dimmed for the next, changed on the second's beat with
 * the running times beside it and drawn only then. A CSS pulse would have
 * the page drawn at the display's frame rate for as long as the recording
 * lasts, and a change between the running times' would keep it drawing
 * half a second longer each second.
 */
export function BlinkingDot({ blinking, className, testId }: { blinking: boolean; className: string; testId: string }) {
  const [dim, setDim] = useState(false);
  useEffect(() => {
    setDim(false);
    if (!blinking) return;
    return everySecondOnTheBeat(() => setDim((d) => !d));
  }, [blinking]);
  return (
    <span
      aria-hidden
      data-testid={testId}
      className={cn("rounded-full", className)}
      data-dim={(blinking && dim) || undefined}
      // Dimmed by its colour: a translucent element gets a layer of its own,
      // and the layer coming and going redraws the page around it.
      style={{ contain: "strict", backgroundColor: blinking && dim ? "color-mix(in srgb, currentColor 40%, transparent)" : "currentColor" }}
    />
  );
}
