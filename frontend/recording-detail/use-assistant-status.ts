// Whether the assistant can work on this recording (its AI panes and chat),
// with the backend and chat model it would use: read when the page opens or
// leaves live mode, and again when the assistant's backend changes.

import { useCallback, useEffect, useState, type RefObject } from "react";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import type { AiStatus } from "./chat-dock";

/** `alive`: whether the page is still shown; a late answer is dropped. */
export function useAssistantStatus(id: string, live: boolean, alive: RefObject<boolean>): { ai: AiStatus; aiReady: boolean } {
  const [aiReady, setAiReady] = useState(false);
  const [ai, setAi] = useState<AiStatus>({ ready: false, reason: null, backend: null, model: null, loaded: false });
  const readAi = useCallback(() => {
    const status = invoke("get_llm_status").then((s) => {
      return { ready: s?.assistant_ready === true, reason: typeof s?.assistant_reason === "string" ? s.assistant_reason : null };
    });
    const backend = invoke("get_llm_backend").then((b) => {
      console.info("[RecordingDetail] LLM backend:", b);
      return typeof b === "string" ? b : null;
    });
    const model = invoke("get_active_chat_model").then(
      (m) => (typeof m === "string" ? m : null),
      () => null,
    );
    Promise.all([status, backend, model])
      .then(([st, b, m]) => {
        if (!alive.current) return;
        setAi({ ready: st.ready, reason: st.reason, backend: b, model: m, loaded: true });
        setAiReady(st.ready);
      })
      .catch(() => {
        if (!alive.current) return;
        setAi((a) => ({ ...a, ready: false, reason: null, loaded: true }));
        setAiReady(false);
      });
  }, [alive]);
  useEffect(readAi, [id, live, readAi]);
  useListen("assistant-backend-changed", readAi, "RecordingDetail");
  return { ai, aiReady };
}
