// The chat over one recording: its conversation as the core keeps it, how a
// question is answered (the stored transcript, or the transcript on screen
// while recording or when the stored one is missing), and how editing or
// retrying rewrites the conversation.

import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { trackEvent } from "../shell/analytics";
import { errorText, invoke } from "../shell/bridge";
import type { ChatHistory } from "../shell/generated/commands";
import { readKey, writeKey } from "../shell/storage";
import { collectTokens, finalText, liveAnswerEvent, newRequestId, type TokenStream } from "./llm-stream";

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
  timestamp: string;
}

export const CHAT_VIEW_MODE_KEY = "chat-view-mode";
export const NO_LIVE_TRANSCRIPT = "No transcript yet - wait for some speech to be transcribed";

/** The stored conversation's messages, without any of a role the chat does not draw. */
export function asChatMessages(history: ChatHistory): ChatMessage[] {
  return history.messages.flatMap((m): ChatMessage[] => (m.role === "user" || m.role === "assistant" ? [{ role: m.role, content: m.content, timestamp: m.timestamp }] : []));
}

/** The conversation with message `index` asked again as `text`: the old answer after it goes. */
export function withEditedQuestion(messages: readonly ChatMessage[], index: number, text: string, now: string): ChatMessage[] | null {
  if (messages[index]?.role !== "user") return null;
  const after = messages.slice(index + 1);
  if (after[0]?.role === "assistant") after.shift();
  return [...messages.slice(0, index), { role: "user", content: text, timestamp: now }, ...after];
}

/** Whether message `index` is an answer that can be asked again (its question comes right before it). */
export const canRetry = (messages: readonly ChatMessage[], index: number) => messages[index]?.role === "assistant" && messages[index - 1]?.role === "user";

export const isMissingTranscript = (error: unknown) => /no transcript found for recording/i.test(errorText(error));

export interface AnswerInput {
  recordingId: string;
  live: boolean;
  transcript: string;
  question: string;
  onStream(text: string): void;
}

/** Answers one question; rejects with the core's error. */
export async function answerQuestion({ recordingId, live, transcript, question, onStream }: AnswerInput): Promise<string> {
  const requestId = newRequestId();
  let stream: TokenStream | null = null;
  const askLive = async () => {
    stream?.stop();
    stream = await collectTokens(requestId, onStream, ["llm-token", liveAnswerEvent(requestId)]);
    return invoke("live_ask_question", { transcript, question, requestId });
  };
  try {
    let answer: string;
    if (live) {
      if (!transcript) throw new Error(NO_LIVE_TRANSCRIPT);
      answer = await askLive();
    } else {
      stream = await collectTokens(requestId, onStream);
      const args = { recordingId, question, requestId };
      try {
        answer = await invoke("ask_transcript_question", args);
      } catch (error) {
        if (!isMissingTranscript(error) || !transcript) throw error;
        console.info("[RecordingDetail] Transcript file missing, falling back to in-memory transcript");
        answer = await askLive();
      }
    }
    return finalText(answer, stream);
  } finally {
    (stream as TokenStream | null)?.stop();
  }
}

export interface RecordingChatOptions {
  recordingId: string;
  live: boolean;
  transcript: string;
  hasContent: boolean;
}

/** The page's chat state and its actions. */
export function useRecordingChat({ recordingId, live, transcript, hasContent }: RecordingChatOptions) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [draft, setDraft] = useState("");
  const [streaming, setStreaming] = useState("");
  const [asking, setAsking] = useState(false);
  const [sidebar, setSidebar] = useState(() => readKey(CHAT_VIEW_MODE_KEY) === "sidebar");
  const [open, setOpen] = useState(() => readKey(CHAT_VIEW_MODE_KEY) === "sidebar");
  const [hidden, setHidden] = useState(false);
  const askingRef = useRef(false);
  const alive = useRef(true);
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const inputs = useRef({ live, transcript, hasContent });
  inputs.current = { live, transcript, hasContent };

  useEffect(() => {
    alive.current = true;
    setMessages([]);
    setDraft("");
    setStreaming("");
    invoke("load_chat_history", { recordingId })
      .then((v) => {
        if (!alive.current) return;
        const loaded = asChatMessages(v);
        setMessages(loaded);
        if (loaded.length > 0 && readKey(CHAT_VIEW_MODE_KEY) === "sidebar") {
          setHidden(false);
          setOpen(true);
        }
      })
      .catch((error) => console.error("Failed to load chat history:", error));
    return () => {
      alive.current = false;
    };
  }, [recordingId]);

  const save = (list: ChatMessage[]) => {
    invoke("save_chat_history", { recordingId, messages: list }).catch((error) => console.error("Failed to save chat history:", error));
  };
  const answer = (question: string) =>
    answerQuestion({ recordingId, live: inputs.current.live, transcript: inputs.current.transcript, question, onStream: (t) => alive.current && setStreaming(t) });

  const begin = () => {
    if (askingRef.current || !inputs.current.hasContent) return false;
    askingRef.current = true;
    setAsking(true);
    setStreaming("");
    return true;
  };
  const end = () => {
    askingRef.current = false;
    if (alive.current) setAsking(false);
  };

  const ask = async (text: string, quick: boolean) => {
    const question = text.trim();
    if (!question || !begin()) return;
    if (quick) trackEvent("ai_quick_question", { question: question.slice(0, 30), context: "recording_detail" });
    else trackEvent("ai_question_asked", { context: "recording_detail" });
    setDraft("");
    const withQuestion = [...messagesRef.current, { role: "user" as const, content: question, timestamp: new Date().toISOString() }];
    setMessages(withQuestion);
    try {
      const content = await answer(question);
      const list = [...withQuestion, { role: "assistant" as const, content, timestamp: new Date().toISOString() }];
      if (alive.current) {
        setMessages(list);
        setStreaming("");
      }
      save(list);
    } catch (error) {
      console.error("Failed to ask question:", error);
      if (quick) {
        if (alive.current) setStreaming("");
        toast.error("Failed to get AI response");
      } else if (alive.current) setStreaming(`Error: ${errorText(error)}`);
    } finally {
      end();
    }
  };

  const rewrite = async (list: ChatMessage[], question: string, at: number) => {
    try {
      const content = await answer(question);
      const next = [...list.slice(0, at), { role: "assistant" as const, content, timestamp: new Date().toISOString() }, ...list.slice(at)];
      if (alive.current) {
        setMessages(next);
        setStreaming("");
      }
      save(next);
    } catch (error) {
      console.error("Failed to regenerate answer:", error);
      if (alive.current) setStreaming("");
      toast.error("Failed to get AI response");
    } finally {
      end();
    }
  };

  const editQuestion = (index: number, text: string) => {
    const question = text.trim();
    if (!question || askingRef.current || !inputs.current.hasContent) return;
    const list = withEditedQuestion(messagesRef.current, index, question, new Date().toISOString());
    if (!list || !begin()) return;
    setMessages(list);
    void rewrite(list, question, index + 1);
  };

  const retry = (index: number) => {
    if (askingRef.current || !inputs.current.hasContent || !canRetry(messagesRef.current, index)) return;
    if (!begin()) return;
    const list = messagesRef.current.filter((_, i) => i !== index);
    setMessages(list);
    void rewrite(list, messagesRef.current[index - 1]!.content, index);
  };

  const clear = () => {
    setMessages([]);
    setStreaming("");
    setDraft("");
    invoke("save_chat_history", { recordingId, messages: [] }).catch(() => toast.error("Failed to clear chat history"));
  };

  const changeMode = useCallback((mode: "sidebar" | "floating") => {
    writeKey(CHAT_VIEW_MODE_KEY, mode);
    setSidebar(mode === "sidebar");
    setHidden(false);
    setOpen(true);
  }, []);

  return { messages, draft, setDraft, streaming, asking, sidebar, open, setOpen, hidden, setHidden, ask, editQuestion, retry, clear, changeMode };
}
