// The "Storage" block of the General tab: how much the library takes on
// disk, where new recordings are stored, whether audio is compressed or
// kept, and automatic deletion. Every value comes from the core and goes
// back through one command each.

import { RefreshCw } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke, type CommandReplies, type PartialReply } from "../../shell/bridge";
import { pickFolder } from "../../shell/shell-dialogs";
import { cn } from "../../ui/cn";
import { Tooltip } from "../../ui/tooltip";
import { Picker, SecondaryButton, SettingRow, SettingsBlock, SettingSwitch, SwitchRow } from "../settings-controls";

type StoragePreferencesReply = PartialReply<CommandReplies["get_storage_preferences"]>;

/** The core's storage preferences; the projects go back to it as it gave them. */
export interface StoragePreferences {
  storageRoot: string;
  defaultRoot: string;
  projects: NonNullable<StoragePreferencesReply["projects"]>;
  defaultProjectId: string | null;
  compressLocalAudio: boolean;
}

export function asStoragePreferences(v: StoragePreferencesReply | null): StoragePreferences | null {
  if (!v || typeof v !== "object") return null;
  return {
    storageRoot: typeof v.storageRoot === "string" ? v.storageRoot : "",
    defaultRoot: typeof v.defaultRoot === "string" ? v.defaultRoot : "",
    projects: Array.isArray(v.projects) ? v.projects : [],
    defaultProjectId: v.defaultProjectId ?? null,
    compressLocalAudio: v.compressLocalAudio === true,
  };
}

export interface StorageFigures {
  total: [number: string, unit: string];
  audio: [number: string, unit: string];
  count: number;
}

/** "12.5 MB" → ["12.5", "MB"], split at the first blank; missing reads "0 MB". */
export function splitSize(text: string | null | undefined): [string, string] {
  const value = typeof text === "string" && text.trim() ? text.trim() : "0 MB";
  const blank = value.indexOf(" ");
  return blank < 0 ? [value, ""] : [value.slice(0, blank), value.slice(blank + 1)];
}

export function asStorageFigures(value: PartialReply<CommandReplies["get_recordings_storage_info"]> | null): StorageFigures {
  const v = value && typeof value === "object" ? value : {};
  return {
    total: splitSize(v.total_formatted),
    audio: splitSize(v.audio_formatted),
    count: typeof v.recording_count === "number" ? v.recording_count : 0,
  };
}

export const DELETE_AFTER_DAYS = [7, 14, 30, 60, 90] as const;

export interface StorageSettings {
  loaded: boolean;
  prefs: StoragePreferences | null;
  figures: StorageFigures;
  loadingFigures: boolean;
  keepAudio: boolean;
  autoDelete: boolean;
  days: number;
  audioOnly: boolean;
  saving: boolean;
  load(): Promise<void>;
  refreshFigures(): Promise<void>;
  /** Saves the storage record with `root` (trimmed; the default when blank) and `compress`. */
  save(root: string, compress: boolean): Promise<void>;
  setKeepAudio(next: boolean): void;
  setAutoDelete(next: boolean): void;
  setDays(days: number): void;
  setAudioOnly(next: boolean): void;
}

/** A switch that shows its new position at once and goes back when the core refuses it. */
function saveSwitch(set: (v: boolean) => void, before: boolean, next: boolean, call: () => Promise<unknown>, failure: string): void {
  set(next);
  call().catch((error) => {
    set(before);
    toast.error(failure, { description: errorText(error) });
  });
}

export function useStorageSettings(): StorageSettings {
  const [loaded, setLoaded] = useState(false);
  const [prefs, setPrefs] = useState<StoragePreferences | null>(null);
  const [figures, setFigures] = useState<StorageFigures>(() => asStorageFigures(null));
  const [loadingFigures, setLoadingFigures] = useState(false);
  const [keepAudio, setKeepAudioState] = useState(true);
  const [autoDelete, setAutoDeleteState] = useState(false);
  const [days, setDaysState] = useState(30);
  const [audioOnly, setAudioOnlyState] = useState(true);
  const [saving, setSaving] = useState(false);
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;

  const refreshFigures = useCallback(async () => {
    setLoadingFigures(true);
    try {
      setFigures(asStorageFigures(await invoke("get_recordings_storage_info")));
    } catch (error) {
      console.error("Failed to load storage info", error);
    } finally {
      setLoadingFigures(false);
    }
  }, []);

  const load = useCallback(async () => {
    try {
      const keep = await invoke("get_keep_audio_files");
      if (typeof keep === "boolean") setKeepAudioState(keep);
      const enabled = await invoke("get_auto_delete_enabled");
      if (typeof enabled === "boolean") setAutoDeleteState(enabled);
      const d = await invoke("get_auto_delete_days");
      if (typeof d === "number" && d > 0) setDaysState(d);
      const only = await invoke("get_auto_delete_audio_only");
      if (typeof only === "boolean") setAudioOnlyState(only);
      setPrefs(asStoragePreferences(await invoke("get_storage_preferences")));
      await refreshFigures();
    } catch (error) {
      console.error("Failed to load storage settings", error);
    } finally {
      setLoaded(true);
    }
  }, [refreshFigures]);

  const save = useCallback(
    async (root: string, compress: boolean) => {
      const current = prefsRef.current;
      if (!current) return;
      const trimmed = root.trim();
      setSaving(true);
      try {
        const reply = await invoke("set_storage_preferences", {
          preferences: {
            storageRoot: trimmed.length > 0 ? trimmed : current.defaultRoot,
            defaultRoot: current.defaultRoot,
            projects: current.projects,
            defaultProjectId: current.defaultProjectId,
            compressLocalAudio: compress,
          },
        });
        const next = asStoragePreferences(reply);
        if (next) setPrefs(next);
        void refreshFigures();
      } catch (error) {
        toast.error("Failed to update storage settings", { description: errorText(error) });
        throw error;
      } finally {
        setSaving(false);
      }
    },
    [refreshFigures],
  );

  return {
    loaded,
    prefs,
    figures,
    loadingFigures,
    keepAudio,
    autoDelete,
    days,
    audioOnly,
    saving,
    load,
    refreshFigures,
    save,
    setKeepAudio: (next) => saveSwitch(setKeepAudioState, keepAudio, next, () => invoke("set_keep_audio_files", { enabled: next }), "Couldn't save the keep audio files setting"),
    setAutoDelete: (next) => saveSwitch(setAutoDeleteState, autoDelete, next, () => invoke("set_auto_delete_enabled", { enabled: next }), "Couldn't save the auto delete setting"),
    setDays: (next) => {
      setDaysState(next);
      invoke("set_auto_delete_days", { days: next }).catch((error) => toast.error("Couldn't save the auto delete days setting", { description: errorText(error) }));
    },
    setAudioOnly: (next) => saveSwitch(setAudioOnlyState, audioOnly, next, () => invoke("set_auto_delete_audio_only", { enabled: next }), "Couldn't save the auto delete audio only setting"),
  };
}

function Figure({ value, label }: { value: [string, string] | number; label: string }) {
  const [number, unit] = typeof value === "number" ? [String(value), ""] : value;
  return (
    <div className="flex flex-1 flex-col gap-0.5 rounded-[var(--ql-radius-md)] bg-[var(--ql-surface-hover)] px-3 py-2">
      <span className="t-title-md">
        {number}
        {unit && <span className="t-body-sm ml-1 text-[var(--ql-fg-secondary)]">{unit}</span>}
      </span>
      <span className="t-caption text-[var(--ql-fg-secondary)]">{label}</span>
    </div>
  );
}

function RecordingLocation({ storage }: { storage: StorageSettings }) {
  const prefs = storage.prefs;
  const current = prefs ? prefs.storageRoot || prefs.defaultRoot : "";
  const [text, setText] = useState<string | null>(null);
  const shownText = text ?? current;
  const ready = storage.loaded && prefs !== null && !storage.saving;
  const isDefault = prefs !== null && prefs.defaultRoot !== "" && current === prefs.defaultRoot;

  const commit = (value: string) => {
    if (!prefs) return;
    const wanted = value.trim() || prefs.defaultRoot;
    setText(null);
    if (wanted === current) return;
    storage.save(wanted, prefs.compressLocalAudio).catch(() => {});
  };
  const change = async () => {
    try {
      const chosen = await pickFolder(current || null);
      if (chosen) {
        setText(null);
        await storage.save(chosen, prefs?.compressLocalAudio ?? false);
      }
    } catch (error) {
      toast.error("Couldn't choose a folder", { description: errorText(error) });
    }
  };
  const reveal = () =>
    invoke("open_recordings_folder").catch((error) => {
      console.error("Failed to open the recordings folder:", error);
      toast.error("Couldn't open the folder", { description: errorText(error) });
    });

  return (
    <SettingRow
      settingId="recording-location"
      label="Recording location"
      description="Defaults to the existing app recordings folder. Change it only if you want future recordings saved somewhere else"
    >
      <div className="flex items-center gap-2">
        <input
          type="text"
          aria-label="Recording location"
          value={shownText}
          placeholder={prefs?.defaultRoot || "~/Recordings"}
          disabled={!ready}
          onChange={(e) => setText(e.target.value)}
          onBlur={(e) => commit(e.currentTarget.value)}
          onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
          className="t-body h-8 min-w-0 flex-1 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 outline-none focus:border-[var(--input-focus-stroke)] disabled:opacity-50"
        />
        <SecondaryButton disabled={!ready} onClick={() => void change()}>
          Change
        </SecondaryButton>
        <Tooltip label={isDefault ? "Already using the default location" : prefs?.defaultRoot || "No default location"}>
          <span>
            <SecondaryButton
              disabled={!ready || !prefs?.defaultRoot}
              aria-disabled={isDefault || undefined}
              onClick={() => {
                if (!prefs || isDefault) return;
                setText(null);
                storage.save(prefs.defaultRoot, prefs.compressLocalAudio).catch(() => {});
              }}
              className={cn(isDefault && "cursor-default opacity-60")}
            >
              Reset to default
            </SecondaryButton>
          </span>
        </Tooltip>
      </div>
      {current && (
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">
          Current location{isDefault ? " (default)" : ""}:{" "}
          <button type="button" onClick={() => void reveal()} className="break-all text-[var(--ql-fg-brand)] underline-offset-2 hover:underline">
            {current}
          </button>
        </p>
      )}
      <p className="t-body-sm text-[var(--ql-fg-tertiary)]">Folders created from the left sidebar are stored inside this location.</p>
    </SettingRow>
  );
}

function DeletionNotice({ audioOnly }: { audioOnly: boolean }) {
  return (
    <p data-testid="auto-delete-notice" className="t-body-sm rounded-[var(--ql-radius-md)] bg-[var(--ql-surface-hover)] px-3 py-2 text-[var(--ql-fg-secondary)]">
      {audioOnly ? (
        <>
          <strong>Only audio files will be deleted</strong>. Transcripts, notes, and metadata are preserved. Favorite recordings are never auto-deleted.
        </>
      ) : (
        <>
          <strong>Entire recordings will be deleted</strong>, including transcripts and notes. Favorite recordings are never auto-deleted.
        </>
      )}
    </p>
  );
}

export function StorageBlock({ storage }: { storage: StorageSettings }) {
  const prefs = storage.prefs;
  const compressReady = storage.loaded && prefs !== null && !storage.saving;
  const [compress, setCompress] = useState<boolean | null>(null);
  const compressShown = compress ?? prefs?.compressLocalAudio ?? false;
  const toggleCompress = (next: boolean) => {
    if (!prefs) return;
    setCompress(next);
    storage
      .save(prefs.storageRoot || prefs.defaultRoot, next)
      .catch(() => {})
      .finally(() => setCompress(null));
  };

  return (
    <SettingsBlock title="Storage" text="Manage how recordings are stored locally">
      <SettingRow
        settingId="storage-usage"
        label="Storage usage"
        control={
          <SecondaryButton onClick={() => void storage.refreshFigures()} aria-label="Refresh storage usage">
            <RefreshCw aria-hidden className={cn("size-3.5", storage.loadingFigures && "animate-spin")} />
            Refresh
          </SecondaryButton>
        }
      >
        <div className="flex gap-2">
          <Figure value={storage.figures.total} label="Total storage used" />
          <Figure value={storage.figures.audio} label="Audio files" />
          <Figure value={storage.figures.count} label="Recordings" />
        </div>
      </SettingRow>
      <RecordingLocation storage={storage} />
      <SwitchRow
        settingId="compress-audio"
        label="Compress local audio"
        description="Store finished recordings as .m4a instead of raw .wav to save disk space"
        checked={compressShown}
        disabled={!compressReady}
        onChange={toggleCompress}
      />
      <SwitchRow settingId="keep-audio-files" label="Keep audio files locally" description="Store the original audio recording on your device" checked={storage.keepAudio} onChange={storage.setKeepAudio} />
      <SettingRow
        settingId="auto-delete"
        label="Auto-delete old recordings"
        description="Automatically clean up recordings after a period of time"
        control={<SettingSwitch label="Auto-delete old recordings" checked={storage.autoDelete} onChange={storage.setAutoDelete} />}
      >
        {!storage.autoDelete && <DeletionNotice audioOnly={storage.audioOnly} />}
      </SettingRow>
      {storage.autoDelete && (
        <>
          <SettingRow
            label="Delete after"
            description="Recordings older than this will be cleaned up"
            control={
              <Picker
                label="Delete after"
                value={String(storage.days)}
                options={DELETE_AFTER_DAYS.map((d) => ({ value: String(d), label: `${d} days` }))}
                onChoose={(v) => storage.setDays(Number(v))}
              />
            }
          />
          <SettingRow
            label="Keep transcripts"
            description="Delete audio files only, preserve transcripts and notes"
            control={<SettingSwitch label="Keep transcripts" checked={storage.audioOnly} onChange={storage.setAudioOnly} />}
          >
            <DeletionNotice audioOnly={storage.audioOnly} />
          </SettingRow>
        </>
      )}
    </SettingsBlock>
  );
}
