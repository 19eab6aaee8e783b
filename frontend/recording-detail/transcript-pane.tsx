// The Transcript tab of the detail page: the quality panel, the live source
// notice, search, copy, regeneration with its progress, and the lines.

import { AlertTriangle, Check, Copy, RefreshCw, Search, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { writeClipboardText } from "../shell/clipboard";
import { Tooltip } from "../ui/tooltip";
import { sourceLabel, type DeviceStage, type LiveSource, type SourceState } from "./providers";
import { copyForm, displayedLabel, highlightRuns, searchLines, transcriptText, type TranscriptLine } from "./transcript-lines";

export interface RegenerateProgress {
  stage: string;
  current: number | null;
  total: number | null;
  percent: number | null;
}

export function progressText(p: RegenerateProgress): string {
  if (p.stage === "loading_audio") return "Loading audio…";
  if (p.stage === "uploading") return "Uploading audio…";
  if (p.stage === "saving") return "Saving transcript…";
  if (p.current !== null && p.total !== null) return `Transcribing chunk ${p.current} of ${p.total}…`;
  return "Transcribing…";
}

export interface RegenerateControl {
  label: string;
  running: boolean;
  disabled: boolean;
  noAudio: boolean;
  start(): void;
}

export function RegenerateButton({ control, compact = false }: { control: RegenerateControl; compact?: boolean }) {
  const label = compact ? (control.running ? "Regenerating…" : "Regenerate") : control.running ? "Regenerating…" : control.label;
  const button = (
    <button
      type="button"
      disabled={control.disabled}
      onClick={control.start}
      className="t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-50"
    >
      <RefreshCw aria-hidden className={`size-3.5 ${control.running ? "animate-spin" : ""}`} />
      {label}
    </button>
  );
  if (control.disabled && control.noAudio && !control.running) {
    return (
      <Tooltip label="No audio to regenerate yet">
        <span>{button}</span>
      </Tooltip>
    );
  }
  return button;
}

function LineCopy({ line }: { line: TranscriptLine }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <button
      type="button"
      aria-label={copied ? "Copied" : "Copy"}
      title={copied ? "Copied" : "Copy"}
      className="invisible rounded-[6px] p-1 group-hover:visible hover:bg-[var(--ql-surface-hover)]"
      onClick={() => {
        writeClipboardText(line.text)
          .then(() => {
            setCopied(true);
            if (timer.current) clearTimeout(timer.current);
            timer.current = setTimeout(() => setCopied(false), 1200);
          })
          .catch(() => toast.error("Failed to copy transcript segment"));
      }}
    >
      {copied ? <Check aria-hidden className="size-3.5" /> : <Copy aria-hidden className="size-3.5" />}
    </button>
  );
}

export interface TranscriptPaneProps {
  lines: TranscriptLine[];
  live: boolean;
  screen: boolean;
  snippetBanner: ReactNode;
  qualityPanel: ReactNode;
  /** The quality panel shows its own regenerate button. */
  panelRegenerates: boolean;
  regenerate: RegenerateControl;
  progress: RegenerateProgress | null;
  liveState: { state: SourceState; notice: LiveSource | null; deviceStage: DeviceStage | null; engine: string | null; botTranscript: boolean } | null;
  /** Why the live transcript of this recording failed, while it records; null otherwise. */
  liveFailure?: string | null;
  onDismissNotice(): void;
  aiReady: boolean;
  onOpenChat(): void;
  onSetUpAi(): void;
}

export function TranscriptPane(props: TranscriptPaneProps) {
  const { lines, live, screen, regenerate, progress, liveState } = props;
  const liveFailure = live ? (props.liveFailure ?? null) : null;
  const [searching, setSearching] = useState(false);
  const [query, setQuery] = useState("");
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (copiedTimer.current && clearTimeout(copiedTimer.current)), []);
  const shown = searchLines(lines, query);
  const closeSearch = () => {
    setQuery("");
    setSearching(false);
  };
  const copyAll = () => {
    writeClipboardText(transcriptText(lines))
      .then(() => {
        toast.success("Transcript copied to clipboard");
        setCopied(true);
        if (copiedTimer.current) clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), 2000);
      })
      .catch(() => toast.error("Failed to copy transcript"));
  };
  const notice = liveState?.notice ? sourceLabel(liveState.notice === "local" ? { source: "local", stopped: true } : { source: liveState.notice, stopped: false }, { engine: liveState.engine, deviceStage: liveState.deviceStage }) : null;

  return (
    <section data-testid="transcript-pane" aria-label="Transcript" className="flex flex-col gap-3">
      {props.snippetBanner}
      <h2 className="t-title-md">Transcript</h2>
      {props.qualityPanel}
      {liveFailure && (
        <div data-testid="live-transcript-failure" role="alert" className="flex items-start gap-2 rounded-[12px] bg-[var(--ql-surface-warning,#fff4d6)] p-3">
          <AlertTriangle aria-hidden className="mt-0.5 size-4 shrink-0 text-[#b35c00]" />
          <div className="flex-1">
            <p className="t-label">Live transcript unavailable</p>
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">{liveFailure}</p>
          </div>
        </div>
      )}
      {notice && (
        <div data-testid="source-notice" className="flex items-start gap-2 rounded-[12px] bg-[var(--ql-surface-hover)] p-3">
          <div className="flex-1">
            <p className="t-label">{notice.label}</p>
            <p className="t-body-sm text-[var(--ql-fg-secondary)]">{notice.detail}</p>
          </div>
          <button type="button" aria-label="Dismiss transcript source notice" onClick={props.onDismissNotice} className="rounded-full p-1 hover:bg-[var(--ql-surface-page,#fff)]">
            <X aria-hidden className="size-3.5" />
          </button>
        </div>
      )}
      {lines.length > 0 &&
        (searching ? (
          <div className="flex items-center gap-2">
            <input
              // Opened by the user's own click on "Search".
              // eslint-disable-next-line jsx-a11y/no-autofocus
              autoFocus
              type="search"
              aria-label="Search transcript"
              placeholder="Search"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Escape") closeSearch();
              }}
              onBlur={() => {
                if (!query.trim()) setSearching(false);
              }}
              className="t-body h-8 flex-1 rounded-full border border-[var(--ql-border-subtle)] bg-transparent px-3"
            />
            <Tooltip label="Close" shortcut="ESC">
              <button type="button" aria-label="Close search" onClick={closeSearch} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                <X aria-hidden className="size-4" />
              </button>
            </Tooltip>
          </div>
        ) : (
          <div className="flex items-center gap-2">
            <button type="button" onClick={() => setSearching(true)} className="t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
              <Search aria-hidden className="size-3.5" /> Search
            </button>
            <button type="button" title="Copy transcript" disabled={lines.length === 0} onClick={copyAll} className="t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
              {copied ? <Check aria-hidden className="size-3.5" /> : <Copy aria-hidden className="size-3.5" />}
              {copied ? "Copied" : "Copy"}
            </button>
            <div className="flex-1" />
            {!props.panelRegenerates && !live && <RegenerateButton control={regenerate} compact />}
          </div>
        ))}
      {query.trim() && (
        <p className="t-caption text-[var(--ql-fg-secondary)]">
          Showing {shown.length} of {lines.length}
        </p>
      )}
      {progress && (
        <div data-testid="regenerate-progress" className="flex flex-col gap-1.5 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
          <div className="flex items-center gap-2">
            <span aria-hidden className="size-3.5 animate-spin rounded-full border-2 border-current border-t-transparent" />
            <span className="t-body-sm flex-1">{progressText(progress)}</span>
            {progress.percent !== null && <span className="t-caption tabular-nums">{Math.round(progress.percent)}%</span>}
          </div>
          <div className="h-1 overflow-hidden rounded-full bg-[var(--ql-surface-hover)]">
            {progress.percent !== null ? (
              <div className="h-full bg-[var(--ql-fg-primary)]" style={{ width: `${Math.min(100, Math.max(0, progress.percent))}%` }} />
            ) : (
              <div className="h-full w-1/3 animate-pulse bg-[var(--ql-fg-primary)]" />
            )}
          </div>
        </div>
      )}
      {lines.length > 0 ? (
        <ol className="flex flex-col gap-3" data-testid="transcript-lines">
          {shown.map((line, i) => {
            const label = displayedLabel(line);
            return (
              <li key={`${line.timestamp}:${i}`} data-testid="transcript-line" data-copy={copyForm(line)} className={`group flex items-start gap-2 ${line.isFinal === false ? "opacity-60" : ""}`}>
                <div className="flex-1">
                  {label && <p className="t-caption font-medium text-[var(--ql-fg-secondary)]">{label}</p>}
                  <p className="t-body">
                    {highlightRuns(line.text, query).map((run, k) =>
                      run.hit ? (
                        <mark key={k} className="rounded-[2px] bg-[var(--ql-surface-highlight,#ffe58a)] text-inherit">
                          {run.text}
                        </mark>
                      ) : (
                        <span key={k}>{run.text}</span>
                      ),
                    )}
                  </p>
                </div>
                <LineCopy line={line} />
              </li>
            );
          })}
        </ol>
      ) : live ? (
        <div data-testid="transcript-empty" className="t-body-sm flex items-center gap-2 py-6 text-[var(--ql-fg-secondary)]">
          {liveState?.botTranscript ? (
            <>
              <span aria-hidden className="size-3.5 animate-spin rounded-full border-2 border-current border-t-transparent" /> Connecting to the bot’s live transcript...
            </>
          ) : liveFailure ? (
            "No live transcript for this recording."
          ) : (
            "Listening for speech..."
          )}
        </div>
      ) : (
        <div data-testid="transcript-empty" className="flex flex-col items-center gap-2 py-8 text-center">
          {screen ? (
            <>
              <p className="t-body-strong">Transcript not generated</p>
              <p className="t-body-sm max-w-md text-[var(--ql-fg-secondary)]">Screen recordings skip transcripts unless enabled before recording. Generate one from the saved audio when you need it.</p>
            </>
          ) : (
            <>
              <p className="t-body-strong">No transcript available</p>
              <p className="t-body-sm text-[var(--ql-fg-secondary)]">
                Generate transcript or open AI chat
                <br />
                after transcript is available.
              </p>
            </>
          )}
          <div className="flex gap-2">
            <RegenerateButton control={regenerate} />
            {props.aiReady ? (
              <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={props.onOpenChat}>
                Open AI chat
              </button>
            ) : (
              <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={props.onSetUpAi}>
                Set up AI chat
              </button>
            )}
          </div>
        </div>
      )}
    </section>
  );
}
