// What a player says when its <audio> or <video> cannot play a file: the
// media element's error as a reason a person can read, and the notice that
// every player shows in place of a silent 0:00.

import { AlertTriangle } from "lucide-react";

export const UNPLAYABLE_TITLE = "This file cannot be played";

const REASONS: Record<number, string> = {
  1: "Loading the file was stopped.",
  2: "The file could not be read.",
  3: "Its audio or video could not be decoded.",
  4: "Its format is not supported here, or the file is missing.",
};

// The media address carries the host's per-run token; an engine's message
// may quote it back.
function withoutSecrets(text: string): string {
  return text.replace(/token=[^&\s)"']*/g, "token=…").trim();
}

/** The reason for a media element's error (or a refused play()), for the notice. */
export function mediaErrorReason(error: { code?: number; message?: string; name?: string } | null | undefined): string {
  if (!error) return "The player gave no reason.";
  const base = (error.code !== undefined ? REASONS[error.code] : undefined) ?? (error.name ? `${error.name}.` : "The player gave no reason.");
  const detail = withoutSecrets(error.message ?? "");
  return detail && !base.includes(detail) ? `${base} ${detail}` : base;
}

/** A play() the element refused, when that says the file cannot be played (not a blocked autoplay). */
export function playRefusalReason(element: Pick<HTMLMediaElement, "error">, error: unknown): string | null {
  if (element.error) return mediaErrorReason(element.error);
  if (error instanceof Error && error.name === "NotSupportedError") return mediaErrorReason(error);
  return null;
}

/** The notice a player shows for a file it cannot play. */
export function MediaUnplayable({ reason, tone = "page", className = "" }: { reason: string; tone?: "page" | "dark"; className?: string }) {
  const secondary = tone === "dark" ? "text-white/70" : "text-[var(--ql-fg-secondary)]";
  return (
    <div role="alert" data-testid="media-unplayable" className={`flex items-start gap-2 ${className}`}>
      <AlertTriangle aria-hidden className="mt-0.5 size-4 shrink-0 text-[var(--ql-status-paused,#ffa734)]" />
      <div className="flex min-w-0 flex-col">
        <span className="t-body-strong">{UNPLAYABLE_TITLE}</span>
        <span className={`t-body-sm ${secondary}`}>{reason}</span>
      </div>
    </div>
  );
}
