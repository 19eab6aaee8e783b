// The workspace browser's "AI Chat": questions about the recordings in
// view, answered by the user's own assistant or the cloud workspace's agent
// (see workspace-chat-route.ts), the answer streamed in while it is made.
// The conversation belongs to one scope: a new scope starts a new one, and
// a question overtaken by a newer one or by a reset changes nothing.
// Recordings dropped on the chat, or chosen with "Ask", become its scope
// until their last chip is removed or the chat closes. The same chat sits
// on a cloud recording's page, where the page lays it out.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { workspaceContext } from "../shell/workspace-context";
import { AiChatPanel, type PanelMessage } from "../recording-detail/ai-chat-panel";
import type { ScopeChip } from "../recording-detail/chat-scope-chips";
import { sidebarWidth } from "../recording-detail/chat-dock";
import { collectTokens, newRequestId } from "../recording-detail/llm-stream";
import { registerDropTarget } from "../library/recordings/recording-drag";
import { answerQuestion, droppedEntries, failureMessage, QL_AGENT, Superseded, type ChatScope, type RecentSource } from "./workspace-chat-route";
import { entryTitle, type CloudState, type RecordingEntry } from "./workspace-model";

export const CHAT_SIDEBAR_START = 400;

export const BROWSER_SUGGESTIONS = [
  { label: "Key decisions", prompt: "What were the most important decisions?" },
  { label: "Open follow-ups", prompt: "What follow-ups are still open?" },
  { label: "Recurring themes", prompt: "Summarize the recurring themes." },
] as const;

export const DETAIL_SUGGESTIONS = [BROWSER_SUGGESTIONS[0], BROWSER_SUGGESTIONS[1], { label: "Customer feedback", prompt: "Summarize the customer feedback." }] as const;

export type ChatPlace = "browser" | "detail";

/** The empty conversation's title and text, in the browser or on one recording's page. */
export function chatEmptyText(place: ChatPlace, ready: boolean, reason: string | null, label: string): { title: string; description: string } {
  if (place === "detail")
    return ready
      ? { title: "Ask a question about this recording", description: "Find decisions, feedback, themes, and follow-ups from this call." }
      : { title: "Set up your AI assistant", description: reason || "Choose a local model or add your own provider key. A Quillory login is only required for QL Agent." };
  return ready
    ? { title: `Ask across ${label}`, description: "Find decisions, themes, feedback, and follow-ups\nwithout opening every meeting." }
    : { title: "Set up your AI assistant", description: reason || "Choose a local model or add your own provider key. A Quillory login is only required for QL Agent and online recordings." };
}

interface Assistant {
  loaded: boolean;
  ready: boolean;
  backend: string | null;
  reason: string | null;
  model: string | null;
}

/** What the chat's scope is called in its label, its placeholder and its empty state. */
export function scopeLabel(scope: ChatScope, device: string): string {
  if (scope.kind === "dropped") return `${scope.entries.length} selected recording${scope.entries.length === 1 ? "" : "s"}`;
  if (scope.kind === "recording") return scope.entry.cloud?.title || scope.entry.local?.title || "this recording";
  if (scope.kind === "entity") return scope.entity.name;
  if (scope.kind === "collection") return scope.name;
  if (scope.kind === "recent") {
    const which = scope.search.trim() || scope.chips ? "matching" : "recent";
    const where: Record<RecentSource, string> = { device: `${which} recordings on this ${device}`, quillory: `${which} Quillory recordings`, synced: `${which} synced recordings`, all: `${which} recordings` };
    return where[scope.source];
  }
  return "all recordings";
}

function useAssistant(): Assistant {
  const [assistant, setAssistant] = useState<Assistant>({ loaded: false, ready: false, backend: null, reason: null, model: null });
  const load = useCallback(() => {
    void Promise.all([invoke("get_llm_status").catch(() => null), invoke("get_active_chat_model").catch(() => null)]).then(([status, model]) => {
      setAssistant({
        loaded: true,
        ready: status?.assistant_ready === true,
        backend: status?.assistant_backend || null,
        reason: status?.assistant_reason || null,
        model: typeof model === "string" ? model : null,
      });
    });
  }, []);
  useEffect(load, [load]);
  useListen("assistant-backend-changed", load, "WorkspaceChat");
  return assistant;
}

export interface WorkspaceChatProps {
  scope: ChatScope;
  /** Changes whenever the scope does: the conversation starts again. */
  scopeKey: string;
  cloudState: CloudState;
  device: string;
  hasContext: boolean;
  hostedChatRecordingIds?: readonly string[];
  onScopeCleared?(): void;
  /** Opens the chat each time it changes: recordings were put in its scope. */
  openSignal?: number;
  place?: ChatPlace;
  /** The transcript of the open cloud-only recording, for the user's own assistant. */
  loadCloudTranscript?(): Promise<string>;
  /** The list in view: a drop on the chat takes the entries of it that the drag names. */
  dropCandidates?: readonly RecordingEntry[];
  onAskEntries?(entries: RecordingEntry[]): void;
  /** Removes one dropped entry from the scope. */
  onRemoveEntry?(key: string): void;
}

export interface ChatParts {
  panel: ReactNode;
  open: boolean;
  mode: "floating" | "sidebar";
  width: number;
  startResize(e: React.PointerEvent<HTMLDivElement>): void;
}

/** The chat, its conversation and its panel, for a page that lays the panel out itself. */
export function useWorkspaceChat(props: WorkspaceChatProps): ChatParts {
  const { scope, device } = props;
  const assistant = useAssistant();
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<"floating" | "sidebar">("floating");
  const [width, setWidth] = useState(CHAT_SIDEBAR_START);
  const [draft, setDraft] = useState("");
  const [messages, setMessages] = useState<PanelMessage[]>([]);
  const [loading, setLoading] = useState(false);
  const [streaming, setStreaming] = useState("");
  const chatId = useRef<string | null>(null);
  const question = useRef(0);
  const idCache = useRef(new Map<string, string[]>()).current;
  const [dropHover, setDropHover] = useState(false);
  const place = props.place ?? "browser";

  const clear = useCallback(() => {
    question.current += 1;
    chatId.current = null;
    setMessages([]);
    setDraft("");
    setStreaming("");
    setLoading(false);
  }, []);
  useEffect(() => {
    clear();
    setOpen(false);
  }, [props.scopeKey, clear]);
  // After the scope's own reset: the entries just put in the scope open the chat.
  useEffect(() => {
    if (props.openSignal) setOpen(true);
  }, [props.openSignal]);
  useListen("auth-completed", () => (clear(), idCache.clear(), setOpen(false)), "WorkspaceChat");

  const agent = assistant.backend === QL_AGENT;
  const label = scopeLabel(scope, device);
  const openSettings = () => void emit("open-settings-modal", agent ? { tab: "account", settingId: "quillory-account" } : { tab: "ai", settingId: "llm-backend" });

  const ask = async (text: string) => {
    const q = text.trim();
    if (!q || loading) return;
    if (!assistant.ready) {
      toast.error("Your AI assistant is not configured yet", { description: assistant.reason || "Choose and configure an assistant in AI Settings." });
      openSettings();
      return;
    }
    const mine = ++question.current;
    const current = () => mine === question.current;
    setMessages((m) => [...m, { id: newRequestId(), role: "user", content: q, timestamp: new Date().toISOString() }]);
    setDraft("");
    setLoading(true);
    setStreaming("");
    let reply: string;
    try {
      const answer = await answerQuestion(
        {
          invoke,
          stream: (event, requestId, onText) => collectTokens(requestId, onText, [event], "WorkspaceChat"),
          newId: newRequestId,
          context: workspaceContext,
          current,
          idCache,
          device,
        },
        { question: q, backend: assistant.backend, scope, chatGeneratedId: chatId.current, hostedChatRecordingIds: props.hostedChatRecordingIds, loadCloudTranscript: props.loadCloudTranscript, onStream: (t) => current() && setStreaming(t) },
      );
      if (!current()) return;
      chatId.current = answer.chatGeneratedId;
      reply = answer.text;
    } catch (error) {
      if (!current() || error instanceof Superseded) return;
      reply = failureMessage(errorText(error));
    }
    setMessages((m) => [...m, { id: newRequestId(), role: "assistant", content: reply, timestamp: new Date().toISOString() }]);
    setStreaming("");
    setLoading(false);
  };

  const placeholder = !assistant.loaded ? "Checking your AI assistant…" : assistant.ready ? `Ask about ${label}…` : agent ? "Sign in to use QL Agent" : "Set up your AI assistant to ask questions";
  const emptyState = assistant.ready
    ? chatEmptyText(place, true, null, label)
    : {
        ...chatEmptyText(place, false, assistant.reason, label),
        action: (
          <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={openSettings}>
            {agent ? "Open Quillory Account" : "Open AI Settings"}
          </button>
        ),
      };
  const statusLabel = agent ? (props.cloudState === "unavailable" ? "Offline" : props.cloudState === "stale" ? "Data may be stale" : null) : null;

  // A drop target for the recordings of the list in view ("Drop to ask").
  const candidates = useRef(props.dropCandidates);
  candidates.current = props.dropCandidates;
  const askEntries = useRef(props.onAskEntries);
  askEntries.current = props.onAskEntries;
  const takesDrops = !!props.dropCandidates && !!props.onAskEntries;
  const [dropArea, setDropArea] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!dropArea || !takesDrops) return;
    return registerDropTarget(dropArea, {
      accepts: (payload) => droppedEntries(payload, candidates.current ?? []).length > 0,
      onHoverChange: (hovered) => setDropHover(hovered),
      onDrop: (payload) => {
        setDropHover(false);
        const found = droppedEntries(payload, candidates.current ?? []);
        if (found.length) askEntries.current?.(found);
      },
    });
  }, [dropArea, takesDrops]);

  const scopeChips: ScopeChip[] =
    scope.kind === "dropped" && props.onRemoveEntry
      ? scope.entries.map((e) => ({ id: e.key, title: entryTitle(e), media: e.local?.video_path ? "video" : "audio" }))
      : [];

  const chatPanel = (
    <AiChatPanel
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) props.onScopeCleared?.();
      }}
      mode={mode}
      onModeChange={setMode}
      title="AI Chat"
      scopeLabel={label}
      inputLabel={`Ask about ${label}`}
      placeholder={placeholder}
      value={draft}
      onValueChange={setDraft}
      messages={messages}
      onSubmit={(t) => void ask(t)}
      loading={loading}
      streaming={streaming}
      signedIn={assistant.ready}
      onSignedOutClick={openSettings}
      allowOpenWhenBlocked
      modelMetadata={{ backend: assistant.backend, model: assistant.model, loaded: assistant.loaded, hasContext: props.hasContext, statusLabel }}
      suggestions={place === "detail" ? DETAIL_SUGGESTIONS : BROWSER_SUGGESTIONS}
      onSuggestion={(s) => void ask(s.prompt)}
      emptyState={emptyState}
      dictationEnabled={assistant.ready}
      onClear={clear}
      scopeChips={scopeChips}
      onRemoveChip={(key) => props.onRemoveEntry?.(key)}
    />
  );
  const panel = (
    <div ref={setDropArea} data-testid="workspace-chat-panel" data-drop-hover={dropHover ? "true" : undefined} className="relative h-full">
      {chatPanel}
      {dropHover && (
        <div aria-hidden className="t-body-strong pointer-events-none absolute inset-0 z-10 flex items-center justify-center rounded-[16px] border-2 border-dashed border-[var(--ql-surface-brand)] bg-[var(--ql-surface-menu)]/90">
          Drop to ask
        </div>
      )}
    </div>
  );

  const startResize = (e: React.PointerEvent<HTMLDivElement>) => {
    const startX = e.clientX;
    const startWidth = width;
    const move = (ev: PointerEvent) => setWidth(sidebarWidth(startWidth, startX - ev.clientX, window.innerWidth));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return { panel, open, mode, width, startResize };
}

/** The browser's chat around its main area, which the chat floats over or sits beside. */
export function WorkspaceChat(props: WorkspaceChatProps & { children: ReactNode }) {
  const { panel, open, mode, width, startResize } = useWorkspaceChat(props);
  return (
    <div data-testid="workspace-chat" data-chat-mode={mode} data-chat-open={open ? "true" : "false"} className="relative flex h-full min-h-0 min-w-0 flex-1">
      <div className="relative flex h-full min-w-0 flex-1 flex-col">
        {props.children}
        {mode === "floating" && (
          <div className="pointer-events-none absolute inset-x-0 bottom-3 z-20 flex justify-center px-6">
            <div className="pointer-events-auto w-full max-w-[720px]">{panel}</div>
          </div>
        )}
      </div>
      {mode === "sidebar" && open && (
        <aside style={{ width }} className="relative h-full shrink-0 border-l border-[var(--ql-border-subtle)]">
          <div role="separator" aria-orientation="vertical" aria-label="Drag to resize" title="Drag to resize" onPointerDown={startResize} className="absolute inset-y-0 -left-1 z-10 w-2 cursor-col-resize hover:bg-[var(--ql-border-subtle)]" />
          {panel}
        </aside>
      )}
    </div>
  );
}
