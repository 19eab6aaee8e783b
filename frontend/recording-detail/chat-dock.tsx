// Where the chat over a recording sits on the detail page: floating at the
// bottom of the page's column, or in a resizable column on its right; and
// what the page tells the chat panel (empty states, blocking reasons, the
// summary's progress while a summary is being made).

import { FileText, Loader2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { trackEvent } from "../shell/analytics";
import { emit } from "../shell/bridge";
import { AiChatPanel, DEFAULT_SUGGESTIONS, type OpenTrigger } from "./ai-chat-panel";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { progressText, type SummaryProgress } from "./notes-summary";
import type { useRecordingChat } from "./recording-chat";

export const SIDEBAR_MIN = 340;
export const SIDEBAR_START = 360;

/** The sidebar's width while its edge is dragged: between 340 px and half the page (never less than 340). */
export function sidebarWidth(startWidth: number, movedLeft: number, pageWidth: number): number {
  return Math.min(Math.max(startWidth + movedLeft, SIDEBAR_MIN), Math.max(SIDEBAR_MIN, pageWidth / 2));
}

export interface AiStatus {
  ready: boolean;
  reason: string | null;
  backend: string | null;
  model: string | null;
  loaded: boolean;
}

export interface ChatDockProps {
  chat: ReturnType<typeof useRecordingChat>;
  ai: AiStatus;
  live: boolean;
  hasContent: boolean;
  chatBusy: boolean;
  progress: SummaryProgress;
  regenerate: ReactNode;
  onAddToNotes(text: string): void;
  /** The page's main column, beside which the sidebar sits. */
  children: ReactNode;
  /** Shown beside the floating chat (the page's record menu). */
  recordMenu?: ReactNode;
}

function openAiSettings() {
  void emit("open-settings-modal", { tab: "ai" });
}

export function ChatDock({ chat, ai, live, hasContent, chatBusy, progress, regenerate, onAddToNotes, children, recordMenu }: ChatDockProps) {
  const [width, setWidth] = useState(SIDEBAR_START);
  const [dragging, setDragging] = useState(false);
  const [confirmClear, setConfirmClear] = useState(false);
  const mode = chat.sidebar ? "sidebar" : "floating";
  const open = chat.sidebar ? !chat.hidden : chat.open;

  const onOpenChange = (next: boolean, trigger?: OpenTrigger) => {
    if (next) {
      chat.setHidden(false);
      chat.setOpen(true);
      if (trigger) trackEvent("ai_chat_opened", { context: "recording_detail", trigger });
    } else if (chat.sidebar) chat.setHidden(true);
    else chat.setOpen(false);
  };

  const emptyState = !ai.ready
    ? {
        title: "AI Chat isn't ready yet",
        description: ai.reason || "Finish configuring your AI backend in Settings to ask questions and summarize recordings.",
        action: (
          <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={openAiSettings}>
            Open AI Settings
          </button>
        ),
      }
    : !hasContent && !live
      ? { icon: <FileText aria-hidden className="size-5" />, title: "No transcript available to analyze", description: "Generate a transcript for AI analysis.", action: regenerate }
      : !hasContent
        ? { icon: <Loader2 aria-hidden className="size-5 animate-spin" />, title: "Waiting for transcript content...", description: "AI features will be enabled once speech is transcribed." }
        : { title: "Ask a question about this recording" };

  const disabledReason = ai.ready ? (live ? "AI features will be enabled once speech is transcribed" : "No transcript available to analyze") : ai.reason || "Finish configuring your AI backend in Settings";
  const loading = chat.asking || chatBusy;
  const footer =
    progress.stage !== "idle" ? (
      <div data-testid="chat-progress" className="flex flex-col gap-1 border-t border-[var(--ql-border-subtle)] px-3 py-2">
        <span className="t-caption inline-flex items-center gap-2 text-[var(--ql-fg-secondary)]">
          <Loader2 aria-hidden className="size-3.5 animate-spin" />
          {progressText(progress)}
        </span>
        {progress.total > 0 && (
          <span className="h-1 overflow-hidden rounded-full bg-[var(--ql-surface-hover)]">
            <span className="block h-full bg-[var(--ql-fg-brand,#7c5cff)]" style={{ width: `${Math.min(100, (progress.current / progress.total) * 100)}%` }} />
          </span>
        )}
      </div>
    ) : null;

  const panel = (
    <AiChatPanel
      open={open}
      onOpenChange={onOpenChange}
      mode={mode}
      onModeChange={chat.changeMode}
      value={chat.draft}
      onValueChange={chat.setDraft}
      messages={chat.messages}
      onSubmit={(text) => void chat.ask(text, false)}
      loading={loading}
      streaming={chat.streaming}
      loadingLabel={chatBusy ? "Summarizing..." : "Thinking..."}
      modelMetadata={{ backend: ai.backend, model: ai.model, loaded: ai.loaded, hasContext: hasContent }}
      suggestions={ai.ready && hasContent ? DEFAULT_SUGGESTIONS : []}
      onSuggestion={(s) => void chat.ask(s.prompt, true)}
      emptyState={emptyState}
      disabled={!hasContent}
      disabledReason={disabledReason}
      readOnly={!ai.ready}
      onReadOnlyClick={openAiSettings}
      allowOpenWhenBlocked
      onEditUserMessage={(_, index, text) => chat.editQuestion(index, text)}
      onRetryAnswer={(_, index) => chat.retry(index)}
      onAddToNotes={(m) => onAddToNotes(m.content)}
      onClear={() => setConfirmClear(true)}
      progress={footer}
      messageSize="comfortable"
      floatingHeight={chat.messages.length > 0 || chat.streaming.trim() || loading ? 480 : 360}
    />
  );

  const startResize = (e: React.PointerEvent<HTMLDivElement>) => {
    const startX = e.clientX;
    const startWidth = width;
    const page = e.currentTarget.parentElement?.parentElement?.clientWidth ?? window.innerWidth;
    setDragging(true);
    const move = (ev: PointerEvent) => setWidth(sidebarWidth(startWidth, startX - ev.clientX, page));
    const up = () => {
      setDragging(false);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div data-testid="chat-dock" data-chat-mode={mode} data-chat-open={open ? "true" : "false"} className={`relative flex h-full min-w-0 ${dragging ? "cursor-col-resize select-none" : ""}`}>
      <div className="relative flex h-full min-w-0 flex-1 flex-col">
        {children}
        {mode === "floating" && (
          <div data-testid="floating-chat" className="pointer-events-none absolute inset-x-0 bottom-3 z-20 flex items-end justify-center gap-2 px-6">
            <div className="pointer-events-auto w-full max-w-[720px]">{panel}</div>
            {recordMenu && <div className="pointer-events-auto">{recordMenu}</div>}
          </div>
        )}
      </div>
      {mode === "sidebar" && open && (
        <aside data-testid="chat-sidebar" style={{ width }} className="relative h-full shrink-0 border-l border-[var(--ql-border-subtle)]">
          <div role="separator" aria-orientation="vertical" aria-label="Drag to resize" title="Drag to resize" onPointerDown={startResize} className="absolute inset-y-0 -left-1 z-10 w-2 cursor-col-resize hover:bg-[var(--ql-border-subtle)]" />
          {panel}
        </aside>
      )}
      <ConfirmDialog
        open={confirmClear}
        onOpenChange={setConfirmClear}
        title="Clear Chat"
        description="Remove all messages from this conversation? The recording, transcript, and notes are unaffected."
        confirmLabel="Clear"
        variant="destructive"
        onConfirm={chat.clear}
      />
    </div>
  );
}
