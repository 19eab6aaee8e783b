// The "Why this recording?" / "Why this snippet?" dialog.

import * as Dialog from "@radix-ui/react-dialog";
import { Copy } from "lucide-react";
import { toast } from "sonner";
import type { LocalRecording } from "../library/recordings/recording-model";
import { errorText } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { diagnostics, snippetOutcomeCard, type DiagnosticsRecord } from "./trigger-diagnostics";

function recordOf(r: LocalRecording): DiagnosticsRecord {
  const s = (k: string) => (typeof r.raw[k] === "string" ? (r.raw[k] as string) : null);
  return {
    id: r.id,
    kind: r.kind,
    created_at: r.created_at,
    recording_origin: s("recording_origin"),
    source_app: s("source_app"),
    dictation_tone: s("dictation_tone"),
    audio_path: s("audio_path"),
    transcript: r.transcript,
    notes: r.notes,
    meeting_url: s("meeting_url"),
    auto_trigger_debug: r.auto_trigger_debug,
  };
}

const TONES = {
  success: "bg-[var(--ql-surface-success,#e3f5ea)] text-[var(--ql-fg-success,#1f7a44)]",
  warning: "bg-[var(--ql-surface-warning,#fff4d6)] text-[var(--ql-fg-warning,#8a5a00)]",
  error: "bg-[var(--ql-surface-destructive,#fde8e8)] text-[var(--ql-fg-destructive,#c62828)]",
  processing: "bg-[var(--ql-surface-hover)] animate-pulse",
  neutral: "bg-[var(--ql-surface-hover)]",
} as const;

export function TriggerDialog({ open, onOpenChange, recording, live }: { open: boolean; onOpenChange(open: boolean): void; recording: LocalRecording; live: boolean }) {
  const record = recordOf(recording);
  const d = diagnostics(record, live);
  const outcome = d.snippet ? snippetOutcomeCard(record) : null;
  const copy = (text: string, ok: string, failed: string) =>
    writeClipboardText(text)
      .then(() => toast.success(ok, { duration: Infinity }))
      .catch((e) => toast.error(failed, { description: errorText(e), duration: Infinity }));
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] max-w-[560px] -translate-x-1/2 -translate-y-1/2 flex-col rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          <Dialog.Title className="t-title-lg">{d.snippet ? "Why did this snippet exist?" : "Why did this recording exist?"}</Dialog.Title>
          <Dialog.Description className="t-body-sm mt-1 text-[var(--ql-fg-secondary)]">
            {d.snippet
              ? "This explains how the snippet was triggered, what happened during processing, and why it failed when an error was recorded."
              : "This explains why the recording started and ended, with any saved detector details."}
          </Dialog.Description>
          <div className="mt-4 flex flex-col gap-3 overflow-y-auto">
            {d.end && (
              <div className="rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
                <p className="t-label">Why it ended</p>
                <p className="t-body-sm mt-1">{d.end}</p>
              </div>
            )}
            {outcome && (
              <div data-testid="snippet-outcome" className="flex flex-col gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
                <div className="flex flex-wrap gap-2">
                  <span className={`t-caption rounded-full px-2 py-0.5 ${TONES[outcome.tone]}`}>{outcome.badge}</span>
                  <span className="t-caption rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">{outcome.stage}</span>
                </div>
                <p className="t-body-sm">{outcome.message}</p>
                <div className="t-caption grid grid-cols-2 gap-1">
                  {outcome.grid.map(([k, v]) => (
                    <span key={k}>
                      {k}
                      {v}
                    </span>
                  ))}
                </div>
              </div>
            )}
            <div className="flex flex-col gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
              <div className="flex flex-wrap gap-1.5">
                {d.badges.map((b, i) => (
                  <span key={`${b}:${i}`} className="t-caption rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">
                    {b}
                  </span>
                ))}
                <span className="t-caption rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">{d.recordedAt}</span>
              </div>
              <p className="t-body-sm" data-testid="trigger-reason">
                {d.reason}
              </p>
            </div>
            <div className="grid grid-cols-2 gap-2">
              {d.cards.map(([label, value]) => (
                <div key={label} className="rounded-[10px] bg-[var(--ql-surface-hover)] p-2">
                  <p className="t-caption text-[var(--ql-fg-secondary)]">{label}</p>
                  <p className="t-body-sm flex items-center gap-1 break-all">
                    {value}
                    {label === "Meeting URL" && d.meetingUrl && (
                      <button type="button" aria-label="Copy meeting URL" title="Copy meeting URL" onClick={() => void copy(d.meetingUrl!, "Meeting URL copied", "Failed to copy meeting URL")}>
                        <Copy aria-hidden className="size-3" />
                      </button>
                    )}
                  </p>
                </div>
              ))}
            </div>
            {d.raw && (
              <details className="rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
                <summary className="t-label cursor-pointer">Raw payload</summary>
                <pre className="t-caption mt-2 overflow-x-auto whitespace-pre-wrap">{d.raw}</pre>
                <button type="button" className="t-label mt-2 rounded-full border border-[var(--ql-border-subtle)] px-3 py-0.5" onClick={() => void copy(d.raw!, "Recording debug copied", "Failed to copy recording debug")}>
                  Copy JSON
                </button>
              </details>
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
