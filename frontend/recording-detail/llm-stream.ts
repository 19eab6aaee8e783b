// The text of one generation as it streams in. Each generation the page
// starts gets a request id, passed to its command as `requestId`; token
// events that name another request are someone else's (a summary and a chat
// answer may run at once) and are left out. A token event that names no
// request is taken, as from a core that does not tag its events. What is
// kept in the end is the command's own answer whenever it has one: the
// stream only shows progress.

import { errorText, transport, type UnlistenFn } from "../shell/bridge";
import { releaseListener } from "../shell/listeners";

export function newRequestId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const hex = Array.from({ length: 32 }, () => Math.floor(Math.random() * 16).toString(16)).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-a${hex.slice(17, 20)}-${hex.slice(20)}`;
}

/** The fragment a token event carries for `requestId`, or null when it is another request's or holds none. */
export function tokenFragment(payload: unknown, requestId: string): string | null {
  if (typeof payload === "string") return payload;
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const tag = p.requestId ?? p.request_id;
  if (typeof tag === "string" && tag !== requestId) return null;
  for (const key of ["token", "text", "content", "fragment", "delta"]) if (typeof p[key] === "string") return p[key] as string;
  return null;
}

export interface TokenStream {
  readonly requestId: string;
  text(): string;
  stop(): void;
}

/**
 * Collects the token events of one request from `events` (the shared
 * "llm-token" by default). `onText` sees the whole text after each
 * fragment. A listener that cannot be registered is logged with `tag` and
 * the stream stays empty.
 */
export async function collectTokens(requestId: string, onText?: (text: string) => void, events: readonly string[] = ["llm-token"], tag = "RecordingDetail"): Promise<TokenStream> {
  let collected = "";
  let stopped = false;
  const releases: UnlistenFn[] = [];
  for (const event of events) {
    try {
      const release = await transport().listen(event, ({ payload }) => {
        if (stopped) return;
        const fragment = tokenFragment(payload, requestId);
        if (fragment === null) return;
        collected += fragment;
        onText?.(collected);
      });
      if (stopped) void releaseListener(release, tag);
      else releases.push(release);
    } catch (error) {
      console.warn(`[${tag}] llm-token listener unavailable; continuing without streaming:`, errorText(error));
    }
  }
  return {
    requestId,
    text: () => collected,
    stop: () => {
      stopped = true;
      for (const r of releases.splice(0)) void releaseListener(r, tag);
    },
  };
}

/**
 * The answer kept: the command's own text, trimmed, else what streamed in,
 * trimmed. A command that streams its whole answer replies null.
 */
export function finalText(answer: string | null, stream: TokenStream | null): string {
  return answer?.trim() || (stream?.text().trim() ?? "");
}

/** The event on which a live question with a request id streams its answer. */
export const liveAnswerEvent = (requestId: string) => `local-recordings-llm-token-${requestId.toLowerCase()}`;
