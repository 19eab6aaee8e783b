// The right side of a downloadable model's row, shared by every model
// block: the progress of its running download with a cancel button, a
// "More" menu with "Delete" once installed, else "Download".

import { Check, Loader2, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useOfflineModeIfAny } from "../../shell/app-provider";
import { invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { Progress } from "../../ui/progress";
import { Tooltip } from "../../ui/tooltip";
import { Pill, SecondaryButton } from "../settings-controls";
import { MoreMenu } from "./cloud-api-keys";
import { DropdownMenuItem } from "../../ui/dropdown-menu";

export function InstalledPill() {
  return (
    <Pill tone="success">
      <Check aria-hidden className="mr-0.5 size-3" />
      Installed
    </Pill>
  );
}

export function DownloadProgress({ percent, onCancel, name }: { percent: number; onCancel(): void; name: string }) {
  return (
    <div data-testid="download-progress" className="flex w-[180px] items-center gap-2">
      <Progress value={percent} className="flex-1" />
      <span className="t-caption w-9 text-right tabular-nums">{Math.round(percent)}%</span>
      <Tooltip label="Cancel download">
        <button type="button" aria-label={`Cancel download of ${name}`} onClick={onCancel} className="inline-flex size-6 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <X aria-hidden className="size-3.5" />
        </button>
      </Tooltip>
    </div>
  );
}

export interface ModelActionProps {
  name: string;
  installed: boolean;
  /** This model's download: null when none runs, else its percentage (null until the first progress). */
  download: { percent: number | null } | null;
  /** Another download runs, so this one cannot start. */
  busy: boolean;
  /** The button's text while a download starts and before its first progress. */
  startingText?: ReactNode;
  downloadTooltip?: string;
  onDownload(): void;
  onCancel(): void;
  onDelete(): void;
}

export const OFFLINE_DOWNLOAD_TOOLTIP = "Downloading needs the network: it goes online even with Offline mode on.";

export function ModelActions({ name, installed, download, busy, startingText = "Starting...", downloadTooltip, onDownload, onCancel, onDelete }: ModelActionProps) {
  const offline = useOfflineModeIfAny() === true;
  if (download && download.percent !== null) return <DownloadProgress percent={download.percent} name={name} onCancel={onCancel} />;
  if (installed) {
    return (
      <MoreMenu label={`More for ${name}`}>
        <DropdownMenuItem variant="destructive" onSelect={onDelete}>
          Delete
        </DropdownMenuItem>
      </MoreMenu>
    );
  }
  // Offline mode keeps the program from going online by itself; a download
  // the user starts does, and the button says so.
  const tooltip = downloadTooltip ?? (offline ? OFFLINE_DOWNLOAD_TOOLTIP : undefined);
  const button = (
    <SecondaryButton aria-label={`Download ${name}`} disabled={busy || download !== null} onClick={onDownload}>
      {download !== null && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
      {download !== null ? startingText : "Download"}
    </SecondaryButton>
  );
  return tooltip ? <Tooltip label={tooltip}>{button}</Tooltip> : button;
}

/** The model being downloaded and its latest percentage, from `event`'s {modelId, percent} payloads. */
export function useModelDownload(event: "diarization-download-progress" | "parakeet-download-progress") {
  const [downloading, setDownloading] = useState<{ id: string; percent: number | null } | null>(null);
  useListen<{ modelId?: unknown; percent?: unknown }>(
    event,
    ({ payload }) => {
      if (typeof payload?.percent !== "number") return;
      const percent = payload.percent;
      setDownloading((d) => (d && d.id === payload.modelId ? { id: d.id, percent } : d));
    },
    "AISettings",
  );
  return [downloading, setDownloading] as const;
}

/** Asks the core to stop the download of `modelName` (its file name or id). */
export function cancelDownload(modelName: string): void {
  invoke("cancel_model_download", { modelName }).catch((error: unknown) => console.error("Failed to cancel download:", error));
}

/**
 * One downloadable model: its name with the "Installed" pill and the lines
 * below it (after an optional logo), and on the right its actions.
 */
export function ModelRow({ id, leading, details, actions }: { id: string; leading?: ReactNode; details: ReactNode; actions: ModelActionProps }) {
  return (
    <div data-model={id} className="flex items-center justify-between gap-4 px-4 py-3">
      <div className="flex min-w-0 items-start gap-3">
        {leading}
        <div className="flex min-w-0 flex-col gap-0.5">
          <span className="flex items-center gap-2">
            <span className="t-body-strong">{actions.name}</span>
            {actions.installed && <InstalledPill />}
          </span>
          {details}
        </div>
      </div>
      <ModelActions {...actions} />
    </div>
  );
}
