// The prompt to move from the legacy English Parakeet model to the current
// one: checked at most once per dashboard page while Parakeet is the
// transcription backend, never again once chosen or dismissed.

import * as Dialog from "@radix-ui/react-dialog";
import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke, listen, type UnlistenFn } from "../shell/bridge";
import { releaseListener, useListen } from "../shell/listeners";
import { readKey, removeKey, writeKey } from "../shell/storage";

export const CURRENT_PARAKEET_MODEL = "parakeet-unified-en-0.6b-int8-non-streaming";
export const LEGACY_PARAKEET_MODELS = ["parakeet-tdt-0.6b-v2-int8"] as const;
export const COMPLETED_KEY = `parakeet_model_update_completed:${CURRENT_PARAKEET_MODEL}`;
export const DISMISSED_KEY = `parakeet_model_update_dismissed:${CURRENT_PARAKEET_MODEL}`;
export const CHECK_DELAY_MS = 700;

export interface ParakeetUpdate {
  modelName: string;
  legacy: { id: string; name: string }[];
  needsDownload: boolean;
}

/**
 * What the prompt offers, or null: "never" when it cannot apply in this page
 * again, "later" when the next trigger may check again.
 */
export async function checkParakeetUpdate(): Promise<ParakeetUpdate | "never" | "later"> {
  if (readKey(COMPLETED_KEY) === "true" || readKey(DISMISSED_KEY) === "true") return "never";
  if ((await invoke("get_transcription_backend")) !== "parakeet") return "later";
  const [models, installed, activeReply] = await Promise.all([
    invoke("get_available_parakeet_models"),
    invoke("list_installed_parakeet_models"),
    invoke("get_active_parakeet_model"),
  ]);
  const legacyIds = LEGACY_PARAKEET_MODELS.filter((id) => installed.includes(id));
  if (legacyIds.length === 0) return "never";
  const nameOf = (id: string) => models.find((m) => m.id === id)?.name || id;
  const current = models.find((m) => m.id === CURRENT_PARAKEET_MODEL);
  if (!current) return "never";
  const installedCurrent = installed.includes(CURRENT_PARAKEET_MODEL);
  const active = activeReply || (installed.length === 1 ? installed[0] : null);
  const applies = active ? (LEGACY_PARAKEET_MODELS as readonly string[]).includes(active) && !active.includes("v3") : !installedCurrent;
  if (!applies) return "never";
  return { modelName: nameOf(CURRENT_PARAKEET_MODEL), legacy: legacyIds.map((id) => ({ id, name: nameOf(id) })), needsDownload: !installedCurrent };
}

export function ParakeetUpdatePrompt({ blocked }: { blocked: boolean }) {
  const [offer, setOffer] = useState<ParakeetUpdate | null>(null);
  const [updating, setUpdating] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const checked = useRef(false);
  const blockedRef = useRef(blocked);
  blockedRef.current = blocked;

  const check = useCallback(async () => {
    if (checked.current || blockedRef.current) return;
    checked.current = true;
    try {
      const result = await checkParakeetUpdate();
      if (result === "later") checked.current = false;
      else if (result !== "never") setOffer(result);
    } catch (error) {
      checked.current = false;
      console.warn("[Dashboard] Parakeet model check failed:", error);
    }
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => void check(), CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [check]);
  useListen<{ backend?: unknown } | string>(
    "transcription-backend-changed",
    ({ payload }) => {
      const backend = typeof payload === "string" ? payload : payload?.backend;
      if (backend !== "parakeet") return;
      checked.current = false;
      void check();
    },
    "ParakeetUpdate",
  );

  const later = () => {
    if (updating) return;
    writeKey(DISMISSED_KEY, "true");
    setOffer(null);
  };

  const update = async () => {
    if (!offer) return;
    setUpdating(true);
    let release: UnlistenFn | null = null;
    try {
      if (offer.needsDownload) {
        release = await listen<{ modelId?: unknown; percent?: unknown }>("parakeet-download-progress", ({ payload }) => {
          if (payload?.modelId === CURRENT_PARAKEET_MODEL && typeof payload.percent === "number") setProgress(Math.min(100, Math.max(0, Math.round(payload.percent))));
        });
        await invoke("download_parakeet_model", { modelId: CURRENT_PARAKEET_MODEL });
      }
      await invoke("set_active_parakeet_model", { modelId: CURRENT_PARAKEET_MODEL });
      for (const legacy of offer.legacy) await invoke("delete_parakeet_model", { modelId: legacy.id });
      writeKey(COMPLETED_KEY, "true");
      removeKey(DISMISSED_KEY);
      setOffer(null);
      toast.success("Parakeet model updated", { description: `${offer.modelName} is now active. The older model was removed.` });
    } catch (error) {
      console.error("[Dashboard] Failed to update Parakeet model:", error);
      toast.error("Failed to update Parakeet model", { description: errorText(error) });
    } finally {
      void releaseListener(release, "ParakeetUpdate");
      setUpdating(false);
      setProgress(null);
    }
  };

  const legacyNames = offer && offer.legacy.length > 0 ? offer.legacy.map((l) => l.name).join(", ") : "your older Parakeet model";
  const caption = offer?.needsDownload ? (progress === null ? "Downloading model..." : `Downloading model (${progress}%)`) : "Switching models...";
  return (
    <Dialog.Root open={offer !== null} onOpenChange={(open) => !open && later()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[440px] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)]">
          <Dialog.Title className="t-title-lg">Update local Parakeet model</Dialog.Title>
          <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">A newer English Parakeet model is available for local transcription.</Dialog.Description>
          <p className="t-body">{`Update to ${offer?.modelName ?? ""}. After it installs, Quillory will switch Parakeet to the new model and delete ${legacyNames}.`}</p>
          <ol className="t-body-sm list-decimal pl-5">
            <li className={offer?.needsDownload ? "" : "text-[var(--ql-fg-tertiary)]"}>{offer?.needsDownload ? "Download the latest model" : "Latest model is already installed"}</li>
            <li>Remove the older English Parakeet files after the switch</li>
          </ol>
          {updating && (
            <div className="flex flex-col gap-1">
              <div className="h-1.5 rounded-full bg-[var(--ql-border-subtle)]">
                <div className="h-full rounded-full bg-[var(--ql-fg-primary)]" style={{ width: `${Math.max(3, progress ?? 0)}%` }} />
              </div>
              <span className="t-caption text-[var(--ql-fg-secondary)]">{caption}</span>
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" disabled={updating} onClick={later} className="t-label rounded-full px-3 py-1">
              Later
            </button>
            <button type="button" disabled={updating} onClick={() => void update()} className="t-label inline-flex items-center gap-1 rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">
              {updating && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
              {updating ? "Updating..." : "Update model"}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
