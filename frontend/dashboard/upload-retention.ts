// The choice offered after a verified upload: delete the local media or keep
// it. Prompts come from the core's event and from its list of pending
// choices, loaded at mount and every time the window gains focus.

import { useEffect, useRef } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke, listen, type PartialReply, type UnlistenFn } from "../shell/bridge";
import type { VerifiedUploadRetentionItem } from "../shell/hand-built-replies";
import { releaseListener } from "../shell/listeners";
import { deviceWord } from "../shell/platform";
import { currentEnvironment, workspaceContext } from "../shell/workspace-context";

export interface RetentionPrompt {
  localRecordingId: string;
  workspaceId: string;
  environment: string;
  cloudRecordingId: string;
  title: string | null;
  localCopyDisposition: string | null;
}

/** A prompt of the core's pending list; null without the four names that say which recording and workspace. */
export function pendingRetentionPrompt(v: PartialReply<VerifiedUploadRetentionItem> | null): RetentionPrompt | null {
  if (!v || typeof v !== "object") return null;
  const text = (x: string | undefined) => x ?? "";
  return promptWithNames({
    localRecordingId: text(v.localRecordingId),
    workspaceId: text(v.workspaceId),
    environment: text(v.environment),
    cloudRecordingId: text(v.cloudRecordingId),
    title: text(v.title) || null,
    localCopyDisposition: text(v.localCopyDisposition) || null,
  });
}

function promptWithNames(prompt: RetentionPrompt): RetentionPrompt | null {
  return prompt.localRecordingId && prompt.workspaceId && prompt.environment && prompt.cloudRecordingId ? prompt : null;
}

/** The prompt an event carries: its text members only, then read as a reply's. */
export function asRetentionPrompt(value: unknown): RetentionPrompt | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const texts: Record<string, string> = {};
  for (const key of ["localRecordingId", "workspaceId", "environment", "cloudRecordingId", "title", "localCopyDisposition"])
    if (typeof v[key] === "string") texts[key] = v[key];
  return pendingRetentionPrompt(texts);
}

export function retentionKey(p: RetentionPrompt): string {
  return ["verified-upload-retention", p.environment, p.workspaceId, p.localRecordingId].join(":");
}

// The answer to a choice goes in a toast of its own: the prompt's button
// closes the prompt as it is pressed, and an answer written into the
// closing prompt (one that comes at once, as a refusal does) would go with
// it, unseen.
const answerKey = (key: string) => `${key}:answer`;

/** One page's prompts on screen and resolutions running, by key. */
export class RetentionPrompts {
  private readonly onScreen = new Set<string>();
  private readonly resolving = new Set<string>();

  constructor(private readonly device: string = deviceWord()) {}

  /** Shows an event's prompt. */
  show(value: unknown): void {
    this.present(asRetentionPrompt(value));
  }

  /** Shows a prompt of the core's pending list. */
  showPending(value: PartialReply<VerifiedUploadRetentionItem>): void {
    this.present(pendingRetentionPrompt(value));
  }

  private present(p: RetentionPrompt | null): void {
    if (!p) return;
    if (p.localCopyDisposition === "deleting") {
      void this.resolve(p, "delete");
      return;
    }
    const key = retentionKey(p);
    if (this.onScreen.has(key)) return;
    this.onScreen.add(key);
    toast.success("Uploaded and verified in Quillory", {
      id: key,
      duration: Infinity,
      description: `${p.title ?? "Recording"} is safely stored in Quillory. Remove its local media files from this ${this.device}?`,
      action: { label: "Delete local media", onClick: () => void this.resolve(p, "delete") },
      cancel: { label: `Keep on this ${this.device}`, onClick: () => void this.resolve(p, "keep") },
      onDismiss: () => {
        if (!this.resolving.has(key)) this.onScreen.delete(key);
      },
    });
  }

  async resolve(p: RetentionPrompt, action: "delete" | "keep"): Promise<void> {
    const key = retentionKey(p);
    if (this.resolving.has(key)) return;
    this.resolving.add(key);
    try {
      await invoke("resolve_verified_upload_retention", {
        localRecordingId: p.localRecordingId,
        workspaceId: p.workspaceId,
        environment: p.environment,
        cloudRecordingId: p.cloudRecordingId,
        action,
      });
      this.onScreen.delete(key);
      await emit("recording-updated", { id: p.localRecordingId }).catch(() => {});
      toast.dismiss(key);
      if (action === "delete") toast.success("Local media deleted", { id: answerKey(key), description: "The recording, transcript, notes, and Quillory link remain available." });
      else toast.success("Local media kept", { id: answerKey(key), description: `The local media files remain on this ${this.device}.` });
    } catch (error) {
      // Nothing was decided: the next list or event asks again.
      this.onScreen.delete(key);
      toast.dismiss(key);
      toast.error(action === "delete" ? "Couldn't delete the local media" : "Couldn't save your choice", { id: answerKey(key), description: errorText(error) });
    } finally {
      this.resolving.delete(key);
    }
  }
}

async function loadPending(prompts: RetentionPrompts): Promise<void> {
  const { workspaceId } = workspaceContext();
  if (!workspaceId) return;
  try {
    const pending = await invoke("list_pending_verified_upload_retention", { workspaceId, environment: currentEnvironment() });
    if (Array.isArray(pending)) for (const p of pending) prompts.showPending(p);
  } catch (error) {
    console.error("[UploadRetention] Failed to load pending choices:", error);
  }
}

export function useVerifiedUploadRetention(enabled = true): void {
  const prompts = useRef<RetentionPrompts | null>(null);
  if (!prompts.current) prompts.current = new RetentionPrompts();
  useEffect(() => {
    if (!enabled) return;
    const p = prompts.current!;
    let mounted = true;
    let release: UnlistenFn | null = null;
    const onFocus = () => void loadPending(p);
    listen("verified-upload-retention-pending", ({ payload }) => mounted && p.show(payload))
      .then((unlisten) => {
        if (!mounted) return releaseListener(unlisten, "UploadRetention");
        release = unlisten;
        window.addEventListener("focus", onFocus);
        return loadPending(p);
      })
      .catch((error) => console.error("[UploadRetention] Failed to subscribe for choices:", error));
    return () => {
      mounted = false;
      window.removeEventListener("focus", onFocus);
      void releaseListener(release, "UploadRetention");
    };
  }, [enabled]);
}
