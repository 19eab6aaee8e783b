// The bridge from the core's toasts to the dashboard's: "recorder-toast"
// events, and the queue of failure toasts the core kept while no dashboard
// was open. A toast with an id is shown once per page and acknowledged so
// the core drops it from its queue; level "dismiss" with an id takes that
// toast away. A description is shown in the user's words, and one that
// says Quillory could not be reached goes once the cloud answers again.

import { useEffect, useRef } from "react";
import { toast } from "sonner";
import { invoke, listen, type PartialReply, type UnlistenFn } from "../shell/bridge";
import type { FailureToast } from "../shell/hand-built-replies";
import { releaseListener } from "../shell/listeners";
import { onCloudAnswered } from "../shell/cloud-read";
import { saysCloudAway, userWords } from "../shell/user-words";

export interface CoreToast {
  id: string | null;
  level: "success" | "info" | "warning" | "error";
  title: string;
  description: string | null;
  persistent: boolean;
}

export const RECONNECTING_TOAST_ID = "quillory-transcription-reconnecting";
export const RECONNECTING_SUPPRESS_MS = 60_000;
const RECONNECTING_TITLE = "Quillory transcription reconnecting";
const RECONNECTING_TEXT = "The live transcription stream was interrupted; reconnecting now.";

export function asCoreToast(value: unknown): CoreToast | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.title !== "string") return null;
  const level = v.level === "success" || v.level === "info" || v.level === "warning" ? v.level : "error";
  return {
    id: typeof v.id === "string" && v.id ? v.id : null,
    level,
    title: v.title,
    description: typeof v.description === "string" ? v.description : null,
    persistent: v.persistent === true,
  };
}

/** A toast of the core's queue, whose members the core writes with their types. */
export function queuedToast(v: PartialReply<FailureToast> | null): CoreToast | null {
  if (!v || typeof v !== "object" || typeof v.title !== "string") return null;
  return { id: v.id ? v.id : null, level: v.level ?? "error", title: v.title, description: v.description ?? null, persistent: v.persistent === true };
}

export function isReconnectingWarning(t: CoreToast): boolean {
  return t.level === "warning" && t.title === RECONNECTING_TITLE && t.description === RECONNECTING_TEXT;
}

export interface ToastSink {
  show(t: CoreToast, options: { id?: string; closeButton?: boolean; duration?: number; onDismiss?: () => void }): void;
  dismiss(id: string): void;
}

const sonnerSink: ToastSink = {
  show(t, options) {
    const show = t.level === "success" ? toast.success : t.level === "info" ? toast.info : t.level === "warning" ? toast.warning : toast.error;
    show(t.title, { description: t.description ?? undefined, ...options });
  },
  dismiss: (id) => void toast.dismiss(id),
};

/** The toast id of a toast whose words hold only while the cloud is away: a repeat replaces it. */
const cloudAwayId = (t: CoreToast) => `quillory-unreachable:${t.title}`;

/** One page's toast state: ids already shown and the reconnecting warning's quiet period. */
export class RecorderToastBridge {
  private readonly shown = new Set<string>();
  private readonly cloudAway = new Set<string>();
  private reconnectQuietUntil = 0;

  constructor(
    private readonly sink: ToastSink = sonnerSink,
    private readonly now: () => number = Date.now,
    private readonly acknowledge: (id: string) => Promise<unknown> = (id) => invoke("acknowledge_failure_toast", { id }),
  ) {}

  /** Shows an event's toast unless its id was shown before; true when shown. */
  show(value: unknown): boolean {
    const v = value as { level?: unknown; id?: unknown } | null;
    if (v?.level === "dismiss") {
      if (typeof v.id === "string" && v.id) this.dismiss(v.id);
      return false;
    }
    return this.present(asCoreToast(value));
  }

  /** The cloud answered: what said it could not be reached goes. */
  cloudAnswered(): void {
    for (const id of this.cloudAway) this.sink.dismiss(id);
    this.cloudAway.clear();
  }

  private dismiss(id: string): void {
    // The condition may come back: its toast shows again then.
    this.shown.delete(id);
    this.sink.dismiss(id);
  }

  /** Shows a toast of the core's queue, as `show` does. */
  showQueued(value: PartialReply<FailureToast>): boolean {
    return this.present(queuedToast(value));
  }

  private present(raw: CoreToast | null): boolean {
    if (!raw) return false;
    // The core's texts may carry a library's own; the user reads words.
    const t = raw.description === null ? raw : { ...raw, description: userWords(raw.description) };
    if (t.id !== null) {
      if (this.shown.has(t.id)) return false;
      this.shown.add(t.id);
    }
    if (isReconnectingWarning(t)) {
      if (this.now() < this.reconnectQuietUntil) return false;
      this.sink.show(t, {
        id: RECONNECTING_TOAST_ID,
        closeButton: true,
        onDismiss: () => {
          this.reconnectQuietUntil = this.now() + RECONNECTING_SUPPRESS_MS;
        },
      });
    } else if (t.persistent) {
      this.sink.show(t, { closeButton: true, duration: Infinity });
    } else if (t.id === null && saysCloudAway(t.description)) {
      const id = cloudAwayId(t);
      this.cloudAway.add(id);
      this.sink.show(t, { id });
    } else {
      this.sink.show(t, {});
    }
    if (t.id !== null) {
      this.acknowledge(t.id).catch((error) => console.error("[RecorderToast] Failed to acknowledge toast:", error));
    }
    return true;
  }
}

/** Mounted by the dashboard: listens first, then shows what the core queued meanwhile. */
export function useRecorderToastBridge(bridge?: RecorderToastBridge, enabled = true): void {
  const own = useRef<RecorderToastBridge | null>(null);
  if (!own.current) own.current = bridge ?? new RecorderToastBridge();
  useEffect(() => {
    // A window without toasts must not take the core's queued toasts away from the one that shows them.
    if (!enabled) return;
    const b = own.current!;
    let mounted = true;
    let release: UnlistenFn | null = null;
    const stopWaiting = onCloudAnswered(() => b.cloudAnswered());
    listen("recorder-toast", ({ payload }) => {
      if (mounted) b.show(payload);
    })
      .then(async (unlisten) => {
        if (!mounted) return releaseListener(unlisten, "RecorderToast");
        release = unlisten;
        const queued = await invoke("pending_failure_toasts");
        if (mounted && Array.isArray(queued)) for (const t of queued) b.showQueued(t);
      })
      .catch((error) => console.error("[RecorderToast] Failed to load queued toasts:", error));
    return () => {
      mounted = false;
      stopWaiting();
      void releaseListener(release, "RecorderToast");
    };
  }, [enabled]);
}
