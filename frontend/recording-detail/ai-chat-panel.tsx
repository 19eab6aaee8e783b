// The dashboard's AI chat panel. Closed, it is the ask bar: a one-line pill
// with a question field, a suggestion and a microphone. Open, it is a
// floating card above the bar or a sidebar, with the conversation, the
// composer and voice input (the warm microphone's dictation). The views
// that mount it own the conversation and the answers; the panel owns
// layout, the message list, the composer and voice input.

import { ArrowDown, ArrowUp, Check, Copy, Loader2, MessageSquare, Mic, MoreHorizontal, PanelRight, PencilLine, PictureInPicture2, RotateCcw, NotebookPen, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { useListen } from "../shell/listeners";
import { readKey } from "../shell/storage";
import { Markdown } from "../recording/markdown";
import { ChatModelPicker } from "./chat-model-picker";
import { ChatScopeChips, type ScopeChip } from "./chat-scope-chips";
import { SuggestionChip, useSuggestionTurns, type Suggestion } from "./suggestion-chip";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";

export interface PanelMessage {
  id?: string;
  role: "user" | "assistant";
  content: string;
  timestamp?: string;
}

export const DEFAULT_SUGGESTIONS: readonly Suggestion[] = [
  { label: "Catch me up", prompt: "Catch me up with 3 bullets on most recent info" },
  { label: "Key points", prompt: "What are the key points discussed so far?" },
  { label: "Suggest a response", prompt: "What should I respond or ask next?" },
];

export type OpenTrigger = "enter" | "suggestion" | "focus";

export const MAX_LEVELS = 140;
export const COPIED_MS = 1500;
export const FLOATING_MIN = 220;
export const FOLLOW_SLACK_PX = 8;

/** The composer's text after voice input: the reply alone, or after the typed text and one space. */
export function withDictation(value: string, reply: string): string {
  const base = value.replace(/\s+$/, "");
  return base ? `${base} ${reply}` : reply;
}

/** The floating card's height, held between 220 px and the larger of 220 px and 72 % of the window. */
export function clampFloatingHeight(height: number, windowHeight: number): number {
  return Math.min(Math.max(height, FLOATING_MIN), Math.max(FLOATING_MIN, windowHeight * 0.72));
}

/** The date line before a message: "Today", "Yesterday", else the day. */
export function dateLine(timestamp: string, now: Date = new Date()): string | null {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return null;
  const day = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const diff = Math.round((day(now) - day(d)) / 86_400_000);
  if (diff === 0) return "Today";
  if (diff === 1) return "Yesterday";
  return d.getFullYear() === now.getFullYear()
    ? d.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" })
    : d.toLocaleDateString(undefined, { month: "long", day: "numeric", year: "numeric" });
}

const sameDay = (a?: string, b?: string) => {
  if (!a || !b) return false;
  const x = new Date(a);
  const y = new Date(b);
  return x.toDateString() === y.toDateString();
};

export interface EmptyState {
  icon?: ReactNode;
  title?: string;
  description?: string;
  action?: ReactNode;
}

export interface ModelMetadata {
  backend: string | null;
  model: string | null;
  loaded: boolean;
  hasContext: boolean;
  statusLabel?: string | null;
}

export interface AiChatPanelProps {
  open: boolean;
  onOpenChange(open: boolean, trigger?: OpenTrigger): void;
  value: string;
  onValueChange(value: string): void;
  messages: readonly PanelMessage[];
  onSubmit(text: string): void;
  loading?: boolean;
  streaming?: string;
  loadingLabel?: string;
  mode?: "floating" | "sidebar";
  onModeChange?(mode: "floating" | "sidebar"): void;
  title?: string;
  scopeLabel?: string;
  scopeSubtitle?: string;
  modelMetadata?: ModelMetadata;
  /** The recordings the question is about, each removable through onRemoveChip. */
  scopeChips?: readonly ScopeChip[];
  onRemoveChip?(id: string): void;
  suggestions?: readonly Suggestion[];
  onSuggestion?(s: Suggestion): void;
  emptyState?: ReactNode | EmptyState;
  progress?: ReactNode;
  placeholder?: string;
  inputLabel?: string;
  disabled?: boolean;
  disabledReason?: string;
  readOnly?: boolean;
  allowOpenWhenBlocked?: boolean;
  onReadOnlyClick?(): void;
  signedIn?: boolean;
  onSignedOutClick?(): void;
  onEditUserMessage?(message: PanelMessage, index: number, text: string): void;
  onRetryAnswer?(message: PanelMessage, index: number): void;
  onAddToNotes?(message: PanelMessage, index: number): void;
  onClear?(): void;
  dictationEnabled?: boolean;
  preferredMicId?: string | null;
  onDictationStateChange?(listening: boolean): void;
  headerActions?: ReactNode;
  floatingHeight?: number;
  messageSize?: "compact" | "comfortable";
}

function isEmptyStateRecord(v: unknown): v is EmptyState {
  return !!v && typeof v === "object" && !("$$typeof" in (v as object)) && !Array.isArray(v);
}

const iconButton = "inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)] disabled:opacity-40";

function useMarked(): [string | null, (key: string) => void] {
  const [mark, setMark] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return [
    mark,
    (key) => {
      setMark(key);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setMark(null), COPIED_MS);
    },
  ];
}

export function AiChatPanel(props: AiChatPanelProps) {
  const {
    open,
    value,
    messages,
    loading = false,
    streaming = "",
    loadingLabel = "Thinking...",
    mode = "floating",
    title = "AI Chat",
    placeholder = "Ask anything…",
    inputLabel = "Ask anything",
    signedIn = true,
    dictationEnabled = true,
    messageSize = "compact",
  } = props;
  const suggestions = props.suggestions ?? DEFAULT_SUGGESTIONS;
  const blocked = Boolean(props.disabled || props.readOnly || !signedIn);
  const [listening, setListening] = useState(false);
  const [transcribing, setTranscribing] = useState(false);
  const [levels, setLevels] = useState<number[]>([]);
  const [editing, setEditing] = useState<{ index: number; draft: string } | null>(null);
  const [copied, markCopied] = useMarked();
  const [added, markAdded] = useMarked();
  const turns = useSuggestionTurns(suggestions.length);
  const [following, setFollowing] = useState(true);
  const [manualHeight, setManualHeight] = useState<number | null>(null);
  const [windowHeight, setWindowHeight] = useState(() => window.innerHeight);
  const listRef = useRef<HTMLDivElement>(null);
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const focusWhenOpen = useRef(false);
  const listeningRef = useRef(false);
  listeningRef.current = listening;
  const canAsk = !blocked && !loading && !transcribing;
  const canSend = canAsk && value.trim().length > 0;
  const compact = !open && !listening && !transcribing;

  const stateChange = useRef(props.onDictationStateChange);
  stateChange.current = props.onDictationStateChange;
  useEffect(() => stateChange.current?.(listening), [listening]);
  // The warm microphone is let go when the panel goes while it listens.
  useEffect(
    () => () => {
      if (listeningRef.current) invoke("warm_dictation_cancel").catch(() => {});
    },
    [],
  );
  useEffect(() => {
    const onResize = () => setWindowHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  useListen<{ mic?: unknown }>(
    "dictation-audio-levels",
    ({ payload }) => {
      const mic = typeof payload?.mic === "number" && Number.isFinite(payload.mic) ? Math.min(1, Math.max(0, payload.mic)) : null;
      if (mic !== null) setLevels((l) => [...l, mic].slice(-MAX_LEVELS));
    },
    "AiChatPanel",
    { enabled: listening },
  );
  useEffect(() => {
    const el = listRef.current;
    if (following && el) el.scrollTop = el.scrollHeight;
  }, [messages.length, streaming, following, open]);

  /** Asks to open; true when the action may go ahead. */
  const requestOpen = (trigger: OpenTrigger): boolean => {
    if (blocked && props.allowOpenWhenBlocked) {
      if (!open) props.onOpenChange(true, trigger);
      return false;
    }
    if (!signedIn) {
      props.onSignedOutClick?.();
      return false;
    }
    if (props.readOnly) {
      props.onReadOnlyClick?.();
      return false;
    }
    if (props.disabled) return false;
    if (!open) {
      // The open panel draws its own field: the user's focus, and so what
      // they type next, moves there.
      if (trigger === "focus") focusWhenOpen.current = true;
      props.onOpenChange(true, trigger);
    }
    return true;
  };
  useEffect(() => {
    if (!open || !focusWhenOpen.current) return;
    focusWhenOpen.current = false;
    const field = fieldRef.current;
    if (!field || document.activeElement === field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, [open]);

  const send = () => {
    if (blocked) {
      requestOpen("enter");
      return;
    }
    if (!canSend) return;
    if (!requestOpen("enter")) return;
    props.onSubmit(value.trim());
  };

  const sendSuggestion = (s: Suggestion) => {
    if (!canAsk || !requestOpen("suggestion")) return;
    if (props.onSuggestion) props.onSuggestion(s);
    else props.onSubmit(s.prompt);
  };

  const startVoice = async () => {
    if (!canAsk) return;
    const mic = props.preferredMicId ?? readKey("preferred_mic_device") ?? null;
    try {
      // The button primes nothing of its own: a prime still in force (the
      // program's start, a recording's end) would open the clip seconds
      // before the press, so the question starts at the press.
      await invoke("warm_dictation_arm", { micDeviceId: mic, startAtPress: true });
      setLevels([]);
      setListening(true);
    } catch (error) {
      toast.error("Could not start voice input", { description: errorText(error) });
    }
  };
  const cancelVoice = () => {
    setListening(false);
    invoke("warm_dictation_cancel").catch(() => {});
  };
  const acceptVoice = async () => {
    setListening(false);
    setTranscribing(true);
    try {
      const reply = await invoke("dictate_for_chat");
      const text = typeof reply === "string" ? reply.trim() : "";
      if (!text) toast.error("No speech detected");
      else props.onValueChange(withDictation(value, text));
    } catch (error) {
      toast.error("Dictation failed", { description: errorText(error) });
    } finally {
      setTranscribing(false);
    }
  };

  const copy = async (text: string, key: string) => {
    try {
      await writeClipboardText(text);
      markCopied(key);
    } catch (error) {
      toast.error("Failed to copy", { description: errorText(error) });
    }
  };

  const onScroll = () => {
    const el = listRef.current;
    if (el) setFollowing(el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_SLACK_PX);
  };

  const height = clampFloatingHeight(manualHeight ?? props.floatingHeight ?? 360, windowHeight);
  const startResize = (e: React.PointerEvent) => {
    const startY = e.clientY;
    const startHeight = height;
    const move = (ev: PointerEvent) => setManualHeight(clampFloatingHeight(startHeight + (startY - ev.clientY), window.innerHeight));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const model = props.modelMetadata;
  // Quillory's agent with nothing to report is only its icon.
  const condensedModel = model?.backend === "ql_agent" && signedIn && model.loaded && !model.statusLabel && !loading;
  const showMic = dictationEnabled && signedIn && !props.readOnly && !props.disabled;
  const empty = messages.length === 0 && !streaming;

  const composer = (
    <div className={`flex flex-col gap-1.5 ${compact ? "" : "border-t border-[var(--ql-border-subtle)] p-2"}`}>
      {props.scopeChips && props.scopeChips.length > 0 && <ChatScopeChips chips={props.scopeChips} onRemove={props.onRemoveChip} />}
      <div className="flex items-center gap-2">
        {listening ? (
          <div data-testid="voice-levels" className="flex h-7 flex-1 items-center justify-end gap-px overflow-hidden" aria-label="Listening…">
            <span className="t-body-sm mr-auto text-[var(--ql-fg-secondary)]">Listening…</span>
            {levels.map((l, i) => (
              <span key={i} className="w-[2px] rounded-full bg-[var(--ql-fg-brand,#7c5cff)]" style={{ height: Math.max(2, Math.min(24, Math.sqrt(l) * 24)) }} />
            ))}
          </div>
        ) : transcribing ? (
          <span className="t-body-sm flex-1 animate-pulse text-[var(--ql-fg-secondary)]">Transcribing…</span>
        ) : (
          <textarea
            ref={fieldRef}
            aria-label={inputLabel}
            title={blocked ? props.disabledReason : undefined}
            placeholder={placeholder}
            readOnly={blocked}
            rows={1}
            value={value}
            onChange={(e) => props.onValueChange(e.target.value)}
            onFocus={() => {
              if (!blocked || props.allowOpenWhenBlocked) requestOpen("focus");
            }}
            onMouseDown={() => {
              if (!blocked) return;
              if (props.allowOpenWhenBlocked) requestOpen("focus");
              else if (signedIn) props.onReadOnlyClick?.();
              else props.onSignedOutClick?.();
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey) {
                e.preventDefault();
                send();
              } else if (e.key === "Escape") {
                props.onOpenChange(false);
                e.currentTarget.blur();
              }
            }}
            className="t-body max-h-32 min-h-7 flex-1 resize-none bg-transparent py-1 outline-none"
          />
        )}
        {!open && !listening && !transcribing && (
          <SuggestionChip suggestions={suggestions} turns={turns} disabled={!canAsk} onPick={sendSuggestion} className="t-caption shrink-0 rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 disabled:opacity-50" />
        )}
        {listening ? (
          <>
            <Tooltip label="Cancel dictation">
              <button type="button" aria-label="Cancel dictation" className={iconButton} onClick={cancelVoice}>
                <X aria-hidden className="size-4" />
              </button>
            </Tooltip>
            <Tooltip label="Use dictation">
              <button type="button" aria-label="Use dictation" className={`${iconButton} bg-[var(--ql-surface-brand)] text-white`} onClick={() => void acceptVoice()}>
                <Check aria-hidden className="size-4" />
              </button>
            </Tooltip>
          </>
        ) : (
          <>
            {showMic && (
              <Tooltip label="Record voice input">
                <button type="button" aria-label="Record voice input" className={iconButton} disabled={loading || transcribing} onClick={() => void startVoice()}>
                  <Mic aria-hidden className="size-4" />
                </button>
              </Tooltip>
            )}
            {!compact && (
              <Tooltip label="Send">
                <button type="button" aria-label="Send" className={`${iconButton} bg-[var(--ql-surface-brand)] text-white`} disabled={!canSend} onClick={send}>
                  {loading ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <ArrowUp aria-hidden className="size-4" />}
                </button>
              </Tooltip>
            )}
          </>
        )}
      </div>
      {open && !listening && !transcribing && model && (
        <div className="flex min-w-0 items-center gap-1.5">
          <ChatModelPicker backend={model.backend} model={model.model} generating={loading} hasTranscript={model.hasContext} loaded={model.loaded} condensed={condensedModel} />
          {model.statusLabel && <span className="t-caption truncate text-[var(--ql-fg-secondary)]">{model.statusLabel}</span>}
        </div>
      )}
    </div>
  );

  if (!open) {
    return (
      <div data-testid="ask-bar" data-mode={mode} data-floating-chat-drop-area="" className="rounded-full border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)] px-4 py-1.5 shadow-[var(--ql-shadow-float)]">
        {composer}
      </div>
    );
  }

  const emptyState = props.emptyState;
  const copyChat = () => copy([...messages.map((m) => m.content), ...(streaming ? [streaming] : [])].join("\n\n"), "chat");
  let previous: string | undefined;
  return (
    <section
      aria-label={title}
      data-testid="ai-chat-panel"
      data-mode={mode}
      {...(mode === "floating" ? { "data-floating-chat-drop-area": "" } : {})}
      style={mode === "floating" ? { height } : undefined}
      className={`relative flex flex-col overflow-hidden bg-[var(--ql-surface-menu)] ${mode === "floating" ? "rounded-[16px] border border-[var(--ql-border-subtle)] shadow-[var(--ql-shadow-float)]" : "h-full"}`}
    >
      {mode === "floating" && (
        <div role="separator" aria-label="Drag to resize" title="Drag to resize" onPointerDown={startResize} className="absolute inset-x-0 top-0 h-1.5 cursor-ns-resize" />
      )}
      <header className="flex items-center gap-2 border-b border-[var(--ql-border-subtle)] px-3 py-2">
        <MessageSquare aria-hidden className="size-4" />
        <span className="t-body-strong">{title}</span>
        {props.scopeLabel ? (
          <span className="t-caption truncate text-[var(--ql-fg-secondary)]">Searching: {props.scopeLabel}</span>
        ) : (
          props.scopeSubtitle && <span className="t-caption truncate text-[var(--ql-fg-secondary)]">{props.scopeSubtitle}</span>
        )}
        <div className="flex-1" />
        {props.headerActions}
        <Tooltip label={copied === "chat" ? "Copied" : "Copy chat"}>
          <button type="button" aria-label="Copy chat" className={iconButton} disabled={messages.length === 0} onClick={() => void copyChat()}>
            <Copy aria-hidden className="size-3.5" />
          </button>
        </Tooltip>
        {props.onModeChange && (
          <Tooltip label={mode === "floating" ? "Switch to sidebar chat" : "Switch to floating chat"}>
            <button type="button" aria-label={mode === "floating" ? "Switch to sidebar chat" : "Switch to floating chat"} className={iconButton} onClick={() => props.onModeChange!(mode === "floating" ? "sidebar" : "floating")}>
              {mode === "floating" ? <PanelRight aria-hidden className="size-3.5" /> : <PictureInPicture2 aria-hidden className="size-3.5" />}
            </button>
          </Tooltip>
        )}
        {props.onClear && (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <button type="button" aria-label="More actions" className={iconButton}>
                <MoreHorizontal aria-hidden className="size-3.5" />
              </button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem disabled={messages.length === 0} onSelect={() => props.onClear!()}>
                Clear chat
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        )}
        <Tooltip label="Hide chat">
          <button type="button" aria-label="Hide chat" className={iconButton} onClick={() => props.onOpenChange(false)}>
            <X aria-hidden className="size-3.5" />
          </button>
        </Tooltip>
      </header>
      <div ref={listRef} onScroll={onScroll} data-testid="chat-messages" className="relative flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-3 py-3">
        {empty ? (
          isEmptyStateRecord(emptyState) || !emptyState ? (
            <div className="m-auto flex max-w-[360px] flex-col items-center gap-2 text-center">
              {(emptyState as EmptyState | undefined)?.icon}
              <p className="t-body-strong">{(emptyState as EmptyState | undefined)?.title ?? (props.scopeLabel || props.scopeSubtitle ? `Ask anything about ${props.scopeLabel || props.scopeSubtitle}` : "Ask a question")}</p>
              {(emptyState as EmptyState | undefined)?.description && <p className="t-body-sm text-[var(--ql-fg-secondary)]">{(emptyState as EmptyState).description}</p>}
              {suggestions.length > 0 && (
                <div className="flex flex-wrap justify-center gap-1.5">
                  {suggestions.map((s) => (
                    <button key={s.label} type="button" disabled={!canAsk} onClick={() => sendSuggestion(s)} className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 disabled:opacity-50">
                      {s.label}
                    </button>
                  ))}
                </div>
              )}
              {(emptyState as EmptyState | undefined)?.action}
            </div>
          ) : (
            emptyState
          )
        ) : (
          <>
            {messages.map((m, index) => {
              const line = m.timestamp && !sameDay(previous, m.timestamp) ? dateLine(m.timestamp) : null;
              previous = m.timestamp ?? previous;
              const key = m.id ?? `${index}`;
              return (
                <div key={key} data-testid="chat-message" data-role={m.role} className="group flex flex-col gap-1">
                  {line && <p className="t-caption self-center text-[var(--ql-fg-secondary)]">{line}</p>}
                  {m.role === "user" ? (
                    editing?.index === index ? (
                      <div className="flex flex-col gap-1 self-end rounded-[14px] bg-[var(--ql-surface-hover)] p-2">
                        <textarea
                          aria-label="Edit question"
                          value={editing.draft}
                          // The user asked to edit this question.
                          // eslint-disable-next-line jsx-a11y/no-autofocus
                          autoFocus
                          onChange={(e) => setEditing({ index, draft: e.target.value })}
                          onKeyDown={(e) => {
                            if (e.key === "Escape") setEditing(null);
                            if (e.key === "Enter" && !e.shiftKey && editing.draft.trim()) {
                              e.preventDefault();
                              props.onEditUserMessage?.(m, index, editing.draft.trim());
                              setEditing(null);
                            }
                          }}
                          className="t-body min-w-[240px] resize-none bg-transparent outline-none"
                        />
                        <div className="flex justify-end gap-1">
                          <button type="button" className="t-label px-2" onClick={() => setEditing(null)}>
                            Cancel edit
                          </button>
                          <button
                            type="button"
                            className="t-label rounded-full bg-[var(--ql-surface-brand)] px-2 text-white disabled:opacity-50"
                            disabled={loading || !editing.draft.trim()}
                            onClick={() => {
                              props.onEditUserMessage?.(m, index, editing.draft.trim());
                              setEditing(null);
                            }}
                          >
                            Ask
                          </button>
                        </div>
                      </div>
                    ) : (
                      <>
                        <p className={`${messageSize === "comfortable" ? "text-[15px]" : "t-body"} max-w-[85%] self-end whitespace-pre-wrap rounded-[14px] bg-[var(--ql-surface-hover)] px-3 py-1.5`}>{m.content}</p>
                        <div className="invisible flex items-center gap-1 self-end group-hover:visible group-focus-within:visible">
                          {m.timestamp && (
                            <span className="t-caption text-[var(--ql-fg-secondary)]" title={new Date(m.timestamp).toLocaleString()}>
                              {new Date(m.timestamp).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}
                            </span>
                          )}
                          {props.onEditUserMessage && (
                            <button type="button" aria-label="Edit" className={iconButton} onClick={() => setEditing({ index, draft: m.content })}>
                              <PencilLine aria-hidden className="size-3.5" />
                            </button>
                          )}
                          <button type="button" aria-label={copied === key ? "Copied" : "Copy"} className={iconButton} onClick={() => void copy(m.content, key)}>
                            {copied === key ? <Check aria-hidden className="size-3.5" /> : <Copy aria-hidden className="size-3.5" />}
                          </button>
                        </div>
                      </>
                    )
                  ) : (
                    <>
                      <Markdown size={messageSize}>{m.content}</Markdown>
                      <div className="flex items-center gap-1">
                        <button type="button" aria-label={copied === key ? "Copied" : "Copy"} className={iconButton} onClick={() => void copy(m.content, key)}>
                          {copied === key ? <Check aria-hidden className="size-3.5" /> : <Copy aria-hidden className="size-3.5" />}
                        </button>
                        {props.onAddToNotes && (
                          <button
                            type="button"
                            aria-label={added === key ? "Added" : "Add to notes"}
                            className={`${iconButton} w-auto gap-1 px-2`}
                            onClick={() => {
                              props.onAddToNotes!(m, index);
                              markAdded(key);
                            }}
                          >
                            <NotebookPen aria-hidden className="size-3.5" />
                            <span className="t-caption">{added === key ? "Added" : "Add to notes"}</span>
                          </button>
                        )}
                        {props.onRetryAnswer && (
                          <button type="button" aria-label="Retry" className={iconButton} disabled={loading} onClick={() => props.onRetryAnswer!(m, index)}>
                            <RotateCcw aria-hidden className="size-3.5" />
                          </button>
                        )}
                      </div>
                    </>
                  )}
                </div>
              );
            })}
            {streaming ? (
              <div data-testid="chat-streaming">
                <Markdown size={messageSize}>{streaming}</Markdown>
              </div>
            ) : (
              loading && <p className="t-body-sm animate-pulse text-[var(--ql-fg-secondary)]">{loadingLabel}</p>
            )}
            {following && !editing && !loading && messages.length > 0 && (
              <SuggestionChip suggestions={suggestions} turns={turns} disabled={!canAsk} onPick={sendSuggestion} className="t-caption self-start rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 disabled:opacity-50" />
            )}
          </>
        )}
        {empty && loading && <p className="t-body-sm animate-pulse self-center text-[var(--ql-fg-secondary)]">{loadingLabel}</p>}
      </div>
      {!following && (
        <button
          type="button"
          className="t-caption absolute right-3 bottom-24 inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-menu)] px-2 py-1 shadow-[var(--ql-shadow-float)]"
          onClick={() => {
            listRef.current?.scrollTo({ top: listRef.current.scrollHeight, behavior: "smooth" });
            setFollowing(true);
          }}
        >
          <ArrowDown aria-hidden className="size-3.5" /> Go to latest
        </button>
      )}
      {props.progress}
      {composer}
    </section>
  );
}
