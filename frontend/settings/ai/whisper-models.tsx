// WhisperModelsSettings: the "Whisper Models" block of the AI & Models tab.
// The catalogue (filtered by the transcription language), the models the
// user imported, downloads with their progress, deletion (which clears the
// active model when it was the one deleted) and importing a model file.

import { Info, Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { language_label } from "../../library/languages";
import { emit, errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { Tooltip } from "../../ui/tooltip";
import { Notice, Pill, SecondaryButton, SettingRow } from "../settings-controls";
import { readImported, texts, type ImportedWhisperModel } from "./ai-state";
import { formatSizeMb, isEnglishOnlyWhisper, isNonEnglish, QUALITY_LABELS, WHISPER_CATALOGUE, type WhisperCatalogueEntry } from "./engine-catalog";
import { ImportWhisperModelDialog } from "./import-whisper-model";
import { TranscriptionLanguagePicker } from "./language-picker";
import { cancelDownload, InstalledPill, ModelActions, ModelRow } from "./model-row";

/** The catalogue entries listed for `language`: all for English, else the ones that are not English-only. */
export function listedCatalogue(language: string): WhisperCatalogueEntry[] {
  return language === "en" ? [...WHISPER_CATALOGUE] : WHISPER_CATALOGUE.filter((e) => !isEnglishOnlyWhisper(e.file));
}

/** Makes `file` the active Whisper model and Whisper the engine; errors are passed over. */
export async function activateWhisperModel(file: string): Promise<void> {
  try {
    await invoke("set_active_whisper_model", { fileName: file });
    await invoke("set_transcription_backend", { backend: "whisper" });
    await emit("transcription-backend-changed", { backend: "whisper", modelId: file });
  } catch (error) {
    console.error("Failed to activate the Whisper model:", error);
  }
}

function Stat({ tip, children }: { tip: string; children: string }) {
  return (
    <Tooltip label={tip}>
      <span className="t-caption text-[var(--ql-fg-tertiary)]">{children}</span>
    </Tooltip>
  );
}

export function WhisperModelsSettings({ onChanged, refreshToken = 0 }: { onChanged(): void; refreshToken?: number }) {
  const [installed, setInstalled] = useState<string[]>([]);
  const [imported, setImported] = useState<ImportedWhisperModel[]>([]);
  const [active, setActive] = useState("auto");
  const [language, setLanguage] = useState("auto");
  const [backend, setBackend] = useState<string | null>(null);
  const [downloading, setDownloading] = useState<{ file: string; percent: number | null } | null>(null);
  const [importing, setImporting] = useState<{ path: string; pickError: string | null } | null>(null);
  const top = useRef<HTMLElement>(null);

  const reloadLists = useCallback(async () => {
    try {
      setInstalled(texts(await invoke("list_installed_models")));
      setImported(readImported(await invoke("list_imported_whisper_models")));
    } catch (error) {
      console.error("Failed to load Whisper models:", error);
    }
  }, []);

  useEffect(() => {
    let live = true;
    void (async () => {
      const [activeAnswer, languageAnswer, backendAnswer] = await Promise.allSettled([invoke("get_active_whisper_model"), invoke("get_transcription_language"), invoke("get_transcription_backend")]);
      if (!live) return;
      setActive(activeAnswer.status === "fulfilled" && typeof activeAnswer.value === "string" && activeAnswer.value ? activeAnswer.value : "auto");
      setLanguage(languageAnswer.status === "fulfilled" && typeof languageAnswer.value === "string" && languageAnswer.value ? languageAnswer.value : "auto");
      setBackend(backendAnswer.status === "fulfilled" && typeof backendAnswer.value === "string" ? backendAnswer.value : null);
      await reloadLists();
    })();
    return () => {
      live = false;
    };
  }, [reloadLists, refreshToken]);

  useListen<{ percent?: unknown }>(
    "model-download-progress",
    ({ payload }) => {
      if (typeof payload?.percent !== "number") return;
      const percent = payload.percent;
      setDownloading((d) => (d ? { file: d.file, percent } : d));
    },
    "WhisperModelsSettings",
  );
  useListen<{ backend?: unknown }>(
    "transcription-backend-changed",
    ({ payload }) => {
      if (typeof payload?.backend === "string") setBackend(payload.backend);
    },
    "WhisperModelsSettings",
  );

  const download = async (entry: WhisperCatalogueEntry) => {
    setDownloading({ file: entry.file, percent: null });
    try {
      await invoke("download_whisper_model", { modelName: entry.file });
    } catch (error) {
      console.error("Download failed:", error);
      // A cancelled download needs no word; any other failure does.
      if (errorText(error) !== "cancelled") toast.error("Download failed", { description: errorText(error) });
    } finally {
      setDownloading(null);
    }
    await reloadLists();
    onChanged();
  };
  const remove = async (file: string) => {
    try {
      await invoke("delete_whisper_model", { fileName: file });
      await reloadLists();
      if (active === file) {
        setActive("auto");
        await invoke("set_active_whisper_model", { fileName: null });
      }
      onChanged();
    } catch (error) {
      console.error("Delete failed:", error);
    }
  };
  const removeImported = async (model: ImportedWhisperModel) => {
    try {
      await invoke("delete_imported_whisper_model", { id: model.id });
      await reloadLists();
      if (active === `imported:${model.id}`) {
        setActive("auto");
        await invoke("set_active_whisper_model", { fileName: null });
      }
      onChanged();
    } catch (error) {
      console.error("Delete failed:", error);
    }
  };
  const changeLanguage = async (code: string) => {
    try {
      await invoke("set_transcription_language", { language: code === "auto" ? null : code });
      setLanguage(code);
      onChanged();
    } catch (error) {
      console.error("Failed to update language:", error);
    }
  };
  const startImport = async () => {
    try {
      const path = await invoke("pick_whisper_model_file");
      if (typeof path === "string" && path) setImporting({ path, pickError: null });
    } catch (error) {
      // Without the system's file chooser the path is typed instead.
      setImporting({ path: "", pickError: errorText(error) });
    }
  };

  const multilingualInstalled = installed.find((f) => !isEnglishOnlyWhisper(f)) ?? null;
  const activeEntry = WHISPER_CATALOGUE.find((e) => e.file === active);
  const mismatch = isNonEnglish(language) && activeEntry !== undefined && isEnglishOnlyWhisper(activeEntry.file) && backend === "whisper";
  const listed = listedCatalogue(language);
  const groups = [
    { name: "Distil-Whisper", recommended: true, entries: listed.filter((e) => e.id.startsWith("distil-")) },
    { name: "Standard Whisper", recommended: false, entries: listed.filter((e) => e.id.startsWith("whisper-")) },
  ].filter((g) => g.entries.length > 0);

  return (
    <section ref={top} data-setting-id="whisper-models" aria-label="Whisper Models" className="flex flex-col gap-3">
      <div className="flex items-start justify-between gap-4">
        <div className="flex flex-col gap-0.5">
          <h2 className="t-title-md">Whisper Models</h2>
          <p className="t-body-sm text-[var(--ql-fg-secondary)]">Download or import your own Whisper models for local transcription.</p>
          <p className="t-caption flex items-center gap-1 text-[var(--ql-fg-tertiary)]">
            <Info aria-hidden className="size-3" />
            Larger models are more accurate but use more memory.
          </p>
        </div>
        <Tooltip label="Import model">
          <SecondaryButton onClick={() => void startImport()}>
            <Upload aria-hidden className="size-3.5" />
            Import
          </SecondaryButton>
        </Tooltip>
      </div>
      {mismatch && (
        <Notice tone="warning" title="Active model is English-only">
          <span>
            It may not transcribe {language_label(language)} accurately. {multilingualInstalled ? "Switch to a multilingual model" : "Download a multilingual model"} or use English.
          </span>
          <span className="flex gap-2">
            {multilingualInstalled ? (
              <SecondaryButton
                onClick={() => {
                  setActive(multilingualInstalled);
                  void activateWhisperModel(multilingualInstalled).then(onChanged);
                }}
              >
                Switch to multilingual model
              </SecondaryButton>
            ) : (
              <SecondaryButton onClick={() => top.current?.scrollIntoView?.({ behavior: "smooth", block: "start" })}>Download a multilingual model</SecondaryButton>
            )}
            <SecondaryButton onClick={() => void changeLanguage("en")}>Use English</SecondaryButton>
          </span>
        </Notice>
      )}
      <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">
        <SettingRow label="Language" description="Models are filtered by transcription language" control={<TranscriptionLanguagePicker label="Whisper models language" value={language} onChange={(code) => void changeLanguage(code)} />} />
        {language !== "en" && <p className="t-body-sm px-4 py-2 text-[var(--ql-fg-secondary)]">English-only models are hidden. Choose English to see them.</p>}
        {groups.map((group) => (
          <div key={group.name} role="group" aria-label={group.name} className="flex flex-col">
            <div className="t-caption flex items-center gap-2 px-4 pt-3 pb-1 text-[var(--ql-fg-tertiary)]">
              {group.name}
              {group.recommended && <Pill tone="success">Recommended</Pill>}
            </div>
            {group.entries.map((entry) => {
              const isInstalled = installed.includes(entry.file);
              const mine = downloading?.file === entry.file ? downloading : null;
              return (
                <ModelRow
                  key={entry.id}
                  id={entry.file}
                  details={
                    <span className="flex flex-wrap items-center gap-3">
                      <Stat tip="Processing speed per audio chunk">{`${entry.speed}/chunk`}</Stat>
                      <Stat tip="Memory used while running">{`~${formatSizeMb(entry.memoryMb)}`}</Stat>
                      <Stat tip="Disk space">{formatSizeMb(entry.diskMb)}</Stat>
                      <Stat tip="Transcription quality">{QUALITY_LABELS[entry.quality]}</Stat>
                    </span>
                  }
                  actions={{
                    name: entry.title,
                    installed: isInstalled,
                    download: mine && { percent: mine.percent },
                    busy: downloading !== null,
                    startingText: "Download",
                    onDownload: () => void download(entry),
                    onCancel: () => cancelDownload(entry.file),
                    onDelete: () => void remove(entry.file),
                  }}
                />
              );
            })}
          </div>
        ))}
        {imported.length > 0 && (
          <div role="group" aria-label="Custom Models" className="flex flex-col">
            <div className="t-caption px-4 pt-3 pb-1 text-[var(--ql-fg-tertiary)]">Custom Models</div>
            {imported.map((model) => (
              <div key={model.id} data-model={`imported:${model.id}`} className="flex items-center justify-between gap-4 px-4 py-2.5">
                <div className="flex min-w-0 flex-col gap-0.5">
                  <span className="flex flex-wrap items-center gap-2">
                    <span className="t-body-strong">{model.name}</span>
                    {model.exists && <InstalledPill />}
                    <Tooltip label={model.isCopy ? "Copied into the app — keeps working even if the original file moves" : "Links to the original file — breaks if it is moved or deleted"}>
                      <span>
                        <Pill>{model.isCopy ? "Copied" : "Linked"}</Pill>
                      </span>
                    </Tooltip>
                    {!model.exists && (
                      <Tooltip label="Original file not found. Re-import the model.">
                        <span>
                          <Pill tone="error">Missing</Pill>
                        </span>
                      </Tooltip>
                    )}
                  </span>
                  <span className="flex min-w-0 items-center gap-3">
                    <Tooltip label={model.path}>
                      <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{model.path}</span>
                    </Tooltip>
                    <span className="t-caption shrink-0 text-[var(--ql-fg-tertiary)]">{formatSizeMb(model.sizeMb)}</span>
                  </span>
                </div>
                <ModelActions name={model.name} installed download={null} busy={false} onDownload={() => {}} onCancel={() => {}} onDelete={() => void removeImported(model)} />
              </div>
            ))}
          </div>
        )}
      </div>
      {importing && (
        <ImportWhisperModelDialog
          initialPath={importing.path}
          pickError={importing.pickError}
          onClose={() => setImporting(null)}
          onImported={() => {
            setImporting(null);
            void reloadLists();
            onChanged();
          }}
        />
      )}
    </section>
  );
}
