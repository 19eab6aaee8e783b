// The toast shown when the Quillory cloud credits run out: at most one per
// service every 60 seconds.

import { toast } from "sonner";
import { emit, invoke } from "./bridge";
import { useListen } from "./listeners";

export const CREDITS_TOAST_INTERVAL_MS = 60_000;

export interface CreditsExhausted {
  service?: unknown;
  message?: unknown;
  fallbackBackend?: unknown;
}

export interface CreditsToastContent {
  title: string;
  description: string;
}

export function creditsToastContent(event: CreditsExhausted): CreditsToastContent {
  const message = typeof event.message === "string" ? event.message : "";
  const title = message.length > 0 ? message : "Quillory credits exhausted";
  const fallback = typeof event.fallbackBackend === "string" ? event.fallbackBackend : "";
  let description: string;
  if (event.service === "transcription" && fallback.length > 0) {
    description = `Recording continues with ${fallback}.`;
  } else if (event.service === "chat") {
    description = "Switch to a different AI backend to keep using this feature.";
  } else {
    description = "Switch to a different transcription backend to keep recording.";
  }
  return { title, description };
}

/** Decides whether an event for `service` at `now` may show a toast. */
export function createCreditsToastGate() {
  const lastShown = new Map<string, number>();
  return (service: string, now: number): boolean => {
    const last = lastShown.get(service);
    if (last !== undefined && now - last < CREDITS_TOAST_INTERVAL_MS) return false;
    lastShown.set(service, now);
    return true;
  };
}

export function openAiSettings(): void {
  invoke("open_dashboard_window").catch(() => {});
  setTimeout(() => {
    emit("open-settings-modal", { tab: "ai" }).catch(() => {});
  }, 100);
}

const gate = createCreditsToastGate();

/** Mounted by the window router: turns "ql-credits-exhausted" into toasts. */
export function useQuilloryCreditsToast(now: () => number = Date.now): void {
  useListen<CreditsExhausted>(
    "ql-credits-exhausted",
    ({ payload }) => {
      const event = payload ?? {};
      const service = typeof event.service === "string" ? event.service : "";
      if (!gate(service, now())) return;
      const { title, description } = creditsToastContent(event);
      toast.error(title, {
        description,
        duration: 10_000,
        action: { label: "Open Settings", onClick: openAiSettings },
      });
    },
    "useQuilloryCreditsToast",
  );
}
