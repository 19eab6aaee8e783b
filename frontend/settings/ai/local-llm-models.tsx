// The "Local LLM Models" block: local AI switched on or off, the model in
// memory (with "Unload"), and the on-device language models to download or
// delete. The status is read again every 5 seconds while the block shows.

import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { errorText, invoke, type CommandReplies, type PartialReply } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { Tooltip } from "../../ui/tooltip";
import { Notice, Pill, SecondaryButton, SettingsBlock, SettingSwitch } from "../settings-controls";
import { contextLengthText, formatSizeMb } from "./engine-catalog";
import { cancelDownload, InstalledPill, ModelActions } from "./model-row";

export const LLM_STATUS_POLL_MS = 5000;

export interface LocalModel {
  fileName: string;
  name: string;
  description: string;
  contextLength: number;
  ramMb: number;
  sizeMb: number;
  parameters: string;
  installed: boolean;
}

export interface LlmStatus {
  enabled: boolean;
  modelLoaded: boolean;
  ramUsageMb: number | null;
}

export function readLocalModels(value: PartialReply<CommandReplies["get_available_llm_models"]> | null): LocalModel[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((r) => {
    if (!r || typeof r.file_name !== "string") return [];
    const n = (x: number | undefined) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
    return [
      {
        fileName: r.file_name,
        name: typeof r.name === "string" ? r.name : r.file_name,
        description: typeof r.description === "string" ? r.description : "",
        contextLength: n(r.context_length),
        ramMb: n(r.ram_estimate_mb),
        sizeMb: n(r.size_mb),
        parameters: typeof r.parameters === "string" ? r.parameters : "",
        installed: r.installed === true,
      },
    ];
  });
}

export function readLlmStatus(r: PartialReply<CommandReplies["get_llm_status"]> | null): LlmStatus | null {
  if (!r || typeof r !== "object") return null;
  return { enabled: r.enabled === true, modelLoaded: r.model_loaded === true, ramUsageMb: typeof r.ram_usage_mb === "number" ? r.ram_usage_mb : null };
}

/** A model's name without its parenthesised "Recommended" or "High Quality", and which of them it carried. */
export function modelTitle(name: string): { title: string; recommended: boolean; highQuality: boolean } {
  const recommended = name.includes("Recommended");
  const highQuality = name.includes("High Quality");
  const title = name.replace(/\s*\((?:Recommended|High Quality)\)\s*/g, " ").trim();
  return { title, recommended, highQuality };
}

/** The description without a trailing parenthesis that begins with "(~". */
export function modelDescription(description: string): string {
  return description.replace(/\s*\(~[^()]*\)\s*$/, "");
}

export function LocalLlmModels({ onChanged }: { onChanged(): void }) {
  const [models, setModels] = useState<LocalModel[] | null>(null);
  const [status, setStatus] = useState<LlmStatus | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [downloading, setDownloading] = useState<{ file: string; percent: number | null } | null>(null);

  const readList = useCallback(async () => {
    try {
      setModels(readLocalModels(await invoke("get_available_llm_models")));
      setListError(null);
    } catch (error) {
      setModels([]);
      setListError(errorText(error));
    }
  }, []);
  const readStatus = useCallback(async () => {
    try {
      setStatus(readLlmStatus(await invoke("get_llm_status")));
      setStatusError(null);
    } catch (error) {
      setStatusError(errorText(error));
    }
  }, []);

  useEffect(() => {
    void readList();
    void readStatus();
    const timer = setInterval(() => void readStatus(), LLM_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [readList, readStatus]);

  useListen<{ percent?: unknown }>(
    "llm-download-progress",
    ({ payload }) => {
      if (typeof payload?.percent !== "number") return;
      const percent = payload.percent;
      setDownloading((d) => (d ? { file: d.file, percent } : d));
    },
    "LocalLlmModels",
  );

  const toggle = async (enabled: boolean) => {
    const before = status;
    setStatus((s) => ({ enabled, modelLoaded: s?.modelLoaded ?? false, ramUsageMb: s?.ramUsageMb ?? null }));
    try {
      await invoke("set_llm_enabled", { enabled });
      await readStatus();
      onChanged();
    } catch (error) {
      console.error("Failed to toggle LLM:", error);
      setStatus(before);
      setStatusError(errorText(error));
    }
  };
  const unload = async () => {
    try {
      await invoke("unload_llm");
    } catch (error) {
      console.error("Failed to unload model:", error);
    }
    await readStatus();
  };
  const download = async (file: string) => {
    setDownloading({ file, percent: null });
    try {
      await invoke("download_llm_model", { fileName: file });
    } catch (error) {
      console.error("Failed to download model:", error);
    } finally {
      setDownloading(null);
    }
    await readList();
    onChanged();
  };
  const remove = async (file: string) => {
    try {
      await invoke("delete_llm_model", { fileName: file });
    } catch (error) {
      console.error("Failed to delete model:", error);
    }
    await readList();
    await readStatus();
    onChanged();
  };

  const enabled = status?.enabled ?? false;
  // Off only when the core says so: while its status cannot be read the models stay listed.
  const off = status !== null && !status.enabled;
  const anyInstalled = (models ?? []).some((m) => m.installed);
  const mac = detectPlatform() === "macos";

  return (
    <SettingsBlock
      settingId="local-llm-models"
      title={
        <span className="flex items-center justify-between gap-4">
          Local LLM Models
          <SettingSwitch label="Local AI" checked={enabled} onChange={(next) => void toggle(next)} />
        </span>
      }
      text="Summarize and ask questions locally."
    >
      {statusError && (
        <div className="px-4 py-3">
          <Notice tone="error">{statusError}</Notice>
        </div>
      )}
      {off ? (
        <div className="px-4 py-3">
          <div className="flex flex-col gap-1 rounded-[var(--ql-radius-md)] border border-dashed border-[var(--ql-border-subtle)] px-4 py-4 text-center">
            <span className="t-body-strong">Local AI is off</span>
            <span className="t-body-sm text-[var(--ql-fg-secondary)]">Enable it to summarize recordings and ask questions about transcripts. Requires ~1.5–4 GB RAM when active.</span>
          </div>
        </div>
      ) : (
        <>
          {status?.modelLoaded && (
            <div className="flex items-center justify-between gap-3 px-4 py-3">
              <Notice tone="success">Model active · using ~{status.ramUsageMb ?? 1500} MB RAM</Notice>
              <SecondaryButton onClick={() => void unload()}>Unload</SecondaryButton>
            </div>
          )}
          <p className="t-body-sm px-4 py-2 text-[var(--ql-fg-secondary)]">
            {mac ? "Download LLM models for AI assistant and summarization when not using Apple Intelligence." : "Download LLM models for on-device AI assistant and summarization."}
          </p>
        </>
      )}
      {listError && (
        <div className="px-4 py-3">
          <Notice tone="error">{listError}</Notice>
        </div>
      )}
      {off ? null : models === null ? (
        <div className="flex justify-center px-4 py-6">
          <Loader2 aria-label="Loading" className="size-5 animate-spin text-[var(--ql-fg-tertiary)]" />
        </div>
      ) : models.length === 0 ? (
        <p className="t-body-sm px-4 py-3 text-[var(--ql-fg-secondary)]">No models available</p>
      ) : (
        models.map((model) => {
          const { title, recommended, highQuality } = modelTitle(model.name);
          const mine = downloading?.file === model.fileName ? downloading : null;
          return (
            <div key={model.fileName} data-model={model.fileName} className="flex items-center justify-between gap-4 px-4 py-2.5">
              <div className="flex min-w-0 flex-col gap-0.5">
                <span className="flex flex-wrap items-center gap-2">
                  <span className="t-body-strong">{title}</span>
                  {recommended && <Pill tone="success">Recommended</Pill>}
                  {highQuality && <Pill>High Quality</Pill>}
                  {model.installed && <InstalledPill />}
                </span>
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">{modelDescription(model.description)}</span>
                <span className="flex flex-wrap items-center gap-3">
                  <Tooltip label="Max transcript length">
                    <span className="t-caption text-[var(--ql-fg-tertiary)]">Up to {contextLengthText(model.contextLength)}</span>
                  </Tooltip>
                  <Tooltip label="Memory used while running">
                    <span className="t-caption text-[var(--ql-fg-tertiary)]">~{formatSizeMb(model.ramMb)}</span>
                  </Tooltip>
                  <Tooltip label="Disk space">
                    <span className="t-caption text-[var(--ql-fg-tertiary)]">{formatSizeMb(model.sizeMb)}</span>
                  </Tooltip>
                  {model.parameters && (
                    <Tooltip label="Parameters">
                      <span className="t-caption text-[var(--ql-fg-tertiary)]">{model.parameters}</span>
                    </Tooltip>
                  )}
                </span>
              </div>
              <ModelActions
                name={title}
                installed={model.installed}
                download={mine && { percent: mine.percent }}
                busy={downloading !== null}
                startingText="Download"
                onDownload={() => void download(model.fileName)}
                onCancel={() => cancelDownload(model.fileName)}
                onDelete={() => void remove(model.fileName)}
              />
            </div>
          );
        })
      )}
      {!off && models !== null && models.length > 0 && !anyInstalled && (
        <div className="px-4 py-3">
          <Notice tone="warning">Download a model above to use Local AI features.</Notice>
        </div>
      )}
    </SettingsBlock>
  );
}
