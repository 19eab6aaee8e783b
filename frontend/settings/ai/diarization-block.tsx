// The "Speaker Diarization" block: the speaker-identification models, their
// downloads, and the switch of enhanced identification, which asks first.

import { useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { Notice, Pill, SecondaryButton, SettingsBlock, SettingSwitch } from "../settings-controls";
import { texts, type AiState } from "./ai-state";
import { DIARIZATION_CONFIRMATION, readDiarizationAvailable, writeDiarizationEnabled } from "./diarization";
import { cancelDownload, ModelRow, useModelDownload } from "./model-row";

export function DiarizationBlock({ diarization, onChanged }: { diarization: AiState["diarization"]; onChanged(): void }) {
  const [installed, setInstalled] = useState<string[]>(diarization.installed);
  const [available, setAvailable] = useState(diarization.available);
  const [enabled, setEnabled] = useState(diarization.enabled);
  const [confirming, setConfirming] = useState(false);
  const [downloading, setDownloading] = useModelDownload("diarization-download-progress");
  const [downloadingAll, setDownloadingAll] = useState(false);


  const reread = async () => {
    try {
      setInstalled(texts(await invoke("list_installed_diarization_models")));
    } catch (error) {
      console.error("Failed to check diarization status:", error);
    }
    setAvailable(await readDiarizationAvailable());
  };

  const download = async (id: string): Promise<boolean> => {
    setDownloading({ id, percent: null });
    try {
      await invoke("download_diarization_model", { modelId: id });
      await reread();
      toast.success("Model downloaded", { description: "Speaker diarization model ready" });
      onChanged();
      return true;
    } catch (error) {
      toast.error("Download failed", { description: errorText(error) });
      return false;
    } finally {
      setDownloading(null);
    }
  };
  const downloadAll = async () => {
    setDownloadingAll(true);
    try {
      for (const model of diarization.models) {
        if (installed.includes(model.fileName)) continue;
        if (!(await download(model.id))) break;
      }
    } finally {
      setDownloadingAll(false);
    }
  };
  const remove = async (id: string) => {
    try {
      await invoke("delete_diarization_model", { modelId: id });
      await reread();
      toast.success("Model deleted");
      onChanged();
    } catch (error) {
      toast.error("Delete failed", { description: errorText(error) });
    }
  };
  const setSwitch = async (next: boolean) => {
    try {
      await writeDiarizationEnabled(next);
      setEnabled(next);
      if (next) toast.success("Enhanced diarization enabled", { description: "Recordings will now use AI-powered speaker identification" });
      else toast.success("Enhanced diarization disabled", { description: "Recordings will use basic source-based speaker labels" });
    } catch (error) {
      toast.error("Failed to toggle diarization", { description: errorText(error) });
    }
  };

  return (
    <SettingsBlock
      settingId="diarization"
      title={
        <span className="flex items-center gap-2">
          Speaker Diarization <Pill tone={available ? "success" : "warning"}>{available ? "Ready" : "Models Required"}</Pill>
        </span>
      }
      text="Identify who is speaking in your recordings."
    >
      {available ? (
        <div className="flex flex-col gap-2 px-4 py-3">
          <div className="flex items-center justify-between gap-4">
            <div className="flex flex-col gap-0.5">
              <span className="t-body-strong">Enhanced Speaker Diarization</span>
              <span className="t-body-sm text-[var(--ql-fg-secondary)]">
                Uses AI to identify speakers by voice. More accurate than source-based detection, especially for multi-speaker recordings or in-person meetings.
              </span>
              <span className="t-caption text-[var(--ql-fg-tertiary)]">Adds ~10-15% CPU usage during Whisper transcription • Uses ~100MB RAM when active</span>
            </div>
            <SettingSwitch label="Enhanced Speaker Diarization" checked={enabled} onChange={(next) => (next ? setConfirming(true) : void setSwitch(false))} />
          </div>
          {!enabled && (
            <Notice>
              Without enhanced diarization, labels are based on audio source: mic channel → &quot;Speaker 1&quot;, system audio → &quot;Speaker 2&quot; (all remote participants collapsed). For
              hyper-accurate per-person labels on multi-person calls, use Deepgram or Quillory transcription in place of the local models.
            </Notice>
          )}
        </div>
      ) : (
        diarization.models.length > 0 && (
          <div className="flex items-center justify-between gap-4 px-4 py-3">
            <span className="t-body-sm text-[var(--ql-fg-secondary)]">Download the models below to enable speaker detection.</span>
            <SecondaryButton disabled={downloadingAll || downloading !== null} onClick={() => void downloadAll()}>
              {downloadingAll ? "Downloading..." : "Download All"}
            </SecondaryButton>
          </div>
        )
      )}
      {diarization.models.length === 0 ? (
        <p className="t-body-sm px-4 py-3 text-[var(--ql-fg-secondary)]">No diarization models available</p>
      ) : (
        diarization.models.map((model) => {
          const isInstalled = installed.includes(model.fileName);
          const mine = downloading?.id === model.id ? downloading : null;
          return (
            <ModelRow
              key={model.id}
              id={model.id}
              details={
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">
                  {model.description}
                  {!isInstalled && ` · ${model.sizeMb} MB`}
                </span>
              }
              actions={{
                name: model.name,
                installed: isInstalled,
                download: mine && { percent: mine.percent },
                busy: downloading !== null,
                startingText: mine?.percent == null ? "Starting..." : `${Math.round(mine.percent)}%`,
                onDownload: () => void download(model.id),
                onCancel: () => cancelDownload(model.fileName),
                onDelete: () => void remove(model.id),
              }}
            />
          );
        })
      )}
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title={DIARIZATION_CONFIRMATION.title}
        description={DIARIZATION_CONFIRMATION.body}
        confirmLabel={DIARIZATION_CONFIRMATION.confirm}
        cancelLabel={DIARIZATION_CONFIRMATION.cancel}
        onConfirm={() => void setSwitch(true)}
      />
    </SettingsBlock>
  );
}
