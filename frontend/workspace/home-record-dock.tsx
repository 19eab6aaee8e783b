// The record dock at the bottom of the workspace browser: a "Record" menu
// that starts a meeting, snippet or screen recording or sends a bot to a
// meeting link, and, while a recording runs, its pause or resume and stop.
// The dock reads the window's recording status and acts through it, so
// that a pause here goes through the capture coordinator like any other.
// The bot dialog and its memory of sent links belong to the browser view,
// so that a link sent from Home is known to the dock and the other way.

import { Bot, Circle, Mic, Monitor, Pause, Play, Square, Video } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { useOptionalRecordingStatus, type RecordingStatusValue } from "../recording/recording-status-provider";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";
import { SEND_BOT_TEXT, SendBotDialog } from "./home-bot-dialog";
import { MeetingBotSender } from "./home-model";
import type { WorkspaceData } from "./use-workspace-data";
import { asCloudRecording } from "./workspace-model";

export interface RecordHandlers {
  meeting?(): void;
  snippet?(): void;
  screen?(): void;
}

export const BUSY_RECORDING = "Stop the current recording to start another";

type DockStatus = Pick<RecordingStatusValue, "status" | "busy" | "pauseAvailable" | "pauseUnavailableReason" | "controlMessage">;

/** What the dock's pause button says and whether it can be pressed. */
export function pauseButton(status: DockStatus | null): { label: string; paused: boolean; disabled: boolean } {
  const paused = status?.status === "paused";
  const label = paused ? "Resume recording" : (!status?.pauseAvailable && status?.pauseUnavailableReason) || status?.controlMessage || "Pause recording";
  return { label, paused, disabled: !status || status.busy || (!paused && !status.pauseAvailable) };
}

/** The browser's "Send a bot" dialog, with one memory of sent links for the whole view. */
export function useBotDialog(data: Pick<WorkspaceData, "setCloud" | "refresh">, activeLocalRecordingId: string | null): { open(): void; dialog: ReactNode } {
  const [shown, setShown] = useState(false);
  const sender = useRef(new MeetingBotSender(invoke, workspaceContext)).current;
  const dialog = (
    <SendBotDialog
      open={shown}
      sender={sender}
      activeLocalRecordingId={activeLocalRecordingId}
      onClose={() => setShown(false)}
      onSent={(outcome) => {
        const card = outcome.kind === "sent" ? asCloudRecording(outcome.reply.recording) : null;
        if (card) data.setCloud((list) => [card, ...list.filter((c) => c.id !== card.id)]);
        else data.refresh(false);
      }}
    />
  );
  return { open: () => setShown(true), dialog };
}

// The dock's round buttons. Each names its own border and fill: two
// utilities for one property on one element leave the winner to the order of
// the generated style sheet, and the light theme's page fill once won over
// the Record button's brand fill under its white text.
const ROUND = "t-label inline-flex h-9 items-center gap-1.5 rounded-full border px-3 shadow-[var(--ql-shadow-float)] disabled:opacity-40";
const PLAIN = `${ROUND} border-[var(--ql-border-subtle)] bg-[var(--ql-surface-page)] text-[var(--ql-fg-primary)]`;
const STOP = `${ROUND} border-transparent bg-[var(--ql-surface-destructive-strong)] text-[var(--ql-fg-on-brand)]`;
const RECORD = `${ROUND} border-transparent bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)]`;

export interface RecordDockProps {
  handlers: RecordHandlers;
  signedOut: boolean;
  /** A recording the dashboard knows of, for a window without a recording status. */
  recordingActive?: boolean;
  onSendBot(): void;
}

export function RecordDock({ handlers, signedOut, recordingActive = false, onSendBot }: RecordDockProps) {
  const status = useOptionalRecordingStatus();
  const running = status ? status.status !== "idle" : recordingActive;
  if (running) {
    const pause = pauseButton(status);
    return (
      <div role="group" aria-label="Recording controls" data-testid="record-dock" className="flex items-center gap-2">
        <Tooltip label={pause.label}>
          <button type="button" aria-label={pause.label} disabled={pause.disabled} onClick={() => void (pause.paused ? status?.resume() : status?.pause())?.catch(() => {})} className={PLAIN}>
            {pause.paused ? <Play aria-hidden className="size-4" /> : <Pause aria-hidden className="size-4" />}
            {pause.paused ? "Resume" : "Pause"}
          </button>
        </Tooltip>
        <button
          type="button"
          aria-label="Stop recording"
          onClick={() => void (status ? status.stop("record-menu") : invoke("stop_recording", { origin: "record-menu" })).catch(() => {})}
          className={STOP}
        >
          <Square aria-hidden className="size-3.5" />
          Stop recording
        </button>
      </div>
    );
  }
  // A recording the dashboard knows of that this window's status has not caught up with yet.
  const busy = recordingActive;
  const item = (label: string, icon: ReactNode, run: (() => void) | undefined) => {
    const entry = (
      <DropdownMenuItem disabled={!run || busy} onSelect={() => run?.()}>
        {icon}
        {label}
      </DropdownMenuItem>
    );
    return busy ? <Tooltip label={BUSY_RECORDING}>{entry}</Tooltip> : entry;
  };
  return (
    <div data-testid="record-dock" className="flex items-center">
      <DropdownMenu>
        <DropdownMenuTrigger className={RECORD}>
          <Circle aria-hidden className="size-3 fill-current" />
          Record
        </DropdownMenuTrigger>
        <DropdownMenuContent side="top" align="end">
          {item("Record a meeting", <Video aria-hidden className="size-4" />, handlers.meeting)}
          {item("Record a snippet", <Mic aria-hidden className="size-4" />, handlers.snippet)}
          {item("Record the screen", <Monitor aria-hidden className="size-4" />, handlers.screen)}
          <DropdownMenuSeparator />
          <DropdownMenuItem tall disabled={signedOut} onSelect={onSendBot}>
            <Bot aria-hidden className="size-4 shrink-0" />
            <span className="flex max-w-56 flex-col">
              <span>Send a bot</span>
              <span className="t-caption text-[var(--ql-fg-tertiary)]">{SEND_BOT_TEXT}</span>
            </span>
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
