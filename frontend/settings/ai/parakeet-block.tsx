// The "Parakeet (Sherpa) Models" block: the Parakeet models the core
// offers, their downloads and deletion. The first model downloaded becomes
// the active one; deleting the active one moves to another installed one.

import { useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { SettingsBlock } from "../settings-controls";
import { texts, type AiState } from "./ai-state";
import { formatSizeMb } from "./engine-catalog";
import { cancelDownload, ModelRow, useModelDownload } from "./model-row";
import { ProviderLogo } from "./provider-logo";

export function ParakeetBlock({ parakeet, onChanged }: { parakeet: AiState["parakeet"]; onChanged(): void }) {
  const [installed, setInstalled] = useState<string[]>(parakeet.installed);
  const [downloading, setDownloading] = useModelDownload("parakeet-download-progress");


  const list = async () => {
    const now = texts(await invoke("list_installed_parakeet_models"));
    setInstalled(now);
    return now;
  };
  const download = async (id: string) => {
    setDownloading({ id, percent: null });
    try {
      await invoke("download_parakeet_model", { modelId: id });
      await list();
      if (!parakeet.active) await invoke("set_active_parakeet_model", { modelId: id });
      toast.success("Parakeet model downloaded", { description: "State-of-the-art transcription ready" });
      onChanged();
    } catch (error) {
      toast.error("Download failed", { description: errorText(error) });
    } finally {
      setDownloading(null);
    }
  };
  const remove = async (id: string) => {
    try {
      await invoke("delete_parakeet_model", { modelId: id });
      const now = await list();
      if (parakeet.active === id) await invoke("set_active_parakeet_model", { modelId: now[0] ?? null });
      toast.success("Parakeet model deleted");
      onChanged();
    } catch (error) {
      toast.error("Delete failed", { description: errorText(error) });
    }
  };

  return (
    <SettingsBlock
      settingId="parakeet-models"
      title="Parakeet (Sherpa) Models"
      text="Use Unified EN for the newest English local transcription. Use v3 when you need multilingual Parakeet transcription."
    >
      {parakeet.models.length === 0 ? (
        <p className="t-body-sm px-4 py-3 text-[var(--ql-fg-secondary)]">No Parakeet models available</p>
      ) : (
        parakeet.models.map((model) => {
          const isInstalled = installed.includes(model.id);
          const mine = downloading?.id === model.id ? downloading : null;
          return (
            <ModelRow
              key={model.id}
              id={model.id}
              leading={<ProviderLogo provider="nvidia" size={24} className="mt-0.5" />}
              details={<span className="t-body-sm text-[var(--ql-fg-secondary)]">{model.description}</span>}
              actions={{
                name: model.name,
                installed: isInstalled,
                download: mine && { percent: mine.percent },
                busy: downloading !== null,
                startingText: mine?.percent == null ? "Starting..." : `${Math.round(mine.percent)}%`,
                downloadTooltip: formatSizeMb(model.sizeMb),
                onDownload: () => void download(model.id),
                onCancel: () => cancelDownload(model.id),
                onDelete: () => void remove(model.id),
              }}
            />
          );
        })
      )}
    </SettingsBlock>
  );
}
