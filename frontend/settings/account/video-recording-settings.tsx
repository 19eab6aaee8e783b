// DazizeRecordingSettings: the "Video meeting recording" block of the
// Integrations tab. It switches the outside meeting-recording SDK's capture
// of video meetings on and off, through the core, and tells the recording
// coordination of every window about each saved change. It reloads on every
// change of account, workspace or environment.

import { Video } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke, type CommandReplies, type PartialReply } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { CollapseToggle, Notice, Picker, SecondaryButton, SettingRow, SettingSwitch } from "../settings-controls";

export interface VideoRecordingSettings {
  enabled: boolean;
  mode: "video" | "audio_only";
  autoRecord: boolean;
  standbyTakeoverEnabled: boolean;
}

export interface VideoRecordingStatus {
  authenticated: boolean;
  message: string;
  apiUrl: string;
  supportsVideo: boolean;
  supportsAudioOnly: boolean;
}

export const VIDEO_DEFAULTS: VideoRecordingSettings = { enabled: false, mode: "video", autoRecord: true, standbyTakeoverEnabled: true };

export function asVideoSettings(v: PartialReply<CommandReplies["get_dazize_desktop_recording_settings"]> | null): VideoRecordingSettings | null {
  if (!v || typeof v !== "object") return null;
  return {
    enabled: v.enabled === true,
    mode: v.mode === "audio_only" ? "audio_only" : "video",
    autoRecord: v.autoRecord !== false,
    standbyTakeoverEnabled: v.standbyTakeoverEnabled !== false,
  };
}

export function asVideoStatus(v: PartialReply<CommandReplies["get_dazize_desktop_recording_status"]> | null): VideoRecordingStatus | null {
  if (!v || typeof v !== "object") return null;
  return {
    authenticated: v.authenticated === true,
    message: typeof v.message === "string" ? v.message : "",
    apiUrl: typeof v.apiUrl === "string" ? v.apiUrl : "",
    supportsVideo: v.supportsVideo === true,
    supportsAudioOnly: v.supportsAudioOnly === true,
  };
}

const MODE_LABELS = { video: "Video + audio", audio_only: "Audio only" } as const;

/** The one toast a saved change shows. */
export function savedToast(before: VideoRecordingSettings, after: VideoRecordingSettings): string {
  if (before.enabled !== after.enabled) return after.enabled ? "Video meeting recording enabled" : "Video meeting recording disabled";
  if (before.mode !== after.mode) return `Capture mode set to ${MODE_LABELS[after.mode]}`;
  return "Video meeting recording settings updated";
}

export function VideoRecordingBlock() {
  const [settings, setSettings] = useState<VideoRecordingSettings>(VIDEO_DEFAULTS);
  const [status, setStatus] = useState<VideoRecordingStatus | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const refreshStatus = useCallback(async () => {
    try {
      setStatus(asVideoStatus(await invoke("get_dazize_desktop_recording_status")));
    } catch (error) {
      setStatus(null);
      toast.error("Failed to check video meeting recording status", { description: errorText(error) });
    }
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [s, st] = await Promise.all([invoke("get_dazize_desktop_recording_settings"), invoke("get_dazize_desktop_recording_status")]);
      setSettings(asVideoSettings(s) ?? VIDEO_DEFAULTS);
      setStatus(asVideoStatus(st));
      setProblem(null);
    } catch (error) {
      const text = errorText(error);
      setProblem(text);
      toast.error("Failed to load video meeting recording settings", { description: text });
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => void load(), [load]);
  useListen("auth-completed", () => void load(), "DazizeRecordingSettings");
  useListen("quillory-auth-changed", () => void load(), "DazizeRecordingSettings");
  useListen("quillory-workspace-changed", () => void load(), "DazizeRecordingSettings");
  useListen("quillory-environment-changed", () => void load(), "DazizeRecordingSettings");

  const save = async (next: VideoRecordingSettings) => {
    const before = settingsRef.current;
    if (next.enabled && !before.enabled && status?.authenticated !== true) return;
    setSettings(next);
    setSaving(true);
    try {
      await invoke("set_dazize_desktop_recording_settings", { settings: { ...next } });
      await emit("dazize-desktop-recording-settings-changed", next).catch((error) =>
        console.error("[DazizeRecordingSettings] Failed to broadcast the settings change:", error),
      );
      void refreshStatus();
      toast.success(savedToast(before, next));
    } catch (error) {
      setSettings(before);
      toast.error("Failed to update video meeting recording settings", { description: errorText(error) });
    } finally {
      setSaving(false);
    }
  };

  const signedIn = status?.authenticated === true;
  return (
    <section data-setting-id="video-meeting-recording" aria-label="Video meeting recording" className="flex flex-col rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]">
      <div className="flex items-start gap-3 p-4">
        <span aria-hidden className="flex size-10 shrink-0 items-center justify-center rounded-[12px] bg-[var(--ql-surface-hover)]">
          <Video className="size-5" />
        </span>
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="t-title-md">Video meeting recording</span>
          <span className="t-body-sm text-[var(--ql-fg-secondary)]">Capture video and audio of your meetings via Quillory and upload them automatically.</span>
          {!settings.enabled && !problem && (
            <span className="t-body-sm text-[var(--ql-fg-tertiary)]">{status && !status.authenticated ? "Sign in to Quillory to enable video meeting recording." : "Turn this on to capture meeting video in Quillory."}</span>
          )}
        </div>
        {settings.enabled && <CollapseToggle collapsed={collapsed} onToggle={() => setCollapsed((c) => !c)} what="video recording settings" />}
        <SettingSwitch label="Enable video meeting recording" checked={settings.enabled} disabled={loading || saving || !signedIn} onChange={(enabled) => void save({ ...settings, enabled })} />
      </div>
      {problem && (
        <div className="px-4 pb-4">
          <Notice tone="warning" title="Video meeting recording is unavailable">
            {problem}
          </Notice>
        </div>
      )}
      {settings.enabled && !collapsed && (
        <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] border-t border-[var(--ql-border-subtle)]">
          <SettingRow
            settingId="capture-mode"
            label="Capture mode"
            description="Audio only uses smaller files and less device load when video isn’t needed"
            control={
              <Picker
                label="Capture mode"
                value={settings.mode}
                disabled={saving}
                options={[
                  { value: "video", label: MODE_LABELS.video, disabled: status?.supportsVideo === false },
                  { value: "audio_only", label: MODE_LABELS.audio_only, disabled: status?.supportsAudioOnly === false },
                ]}
                onChoose={(mode) => void save({ ...settings, mode })}
              />
            }
          />
          <SettingRow
            settingId="standby-takeover"
            label="Take over team recordings"
            description="If a teammate's recorder drops out mid-meeting, start recording on this device to keep the team recording going. You'll always be notified."
            control={
              <SettingSwitch
                label="Take over team recordings automatically"
                checked={settings.standbyTakeoverEnabled}
                disabled={saving}
                onChange={(standbyTakeoverEnabled) => void save({ ...settings, standbyTakeoverEnabled })}
              />
            }
          />
          <SettingRow
            settingId="cloud-status"
            label="Quillory cloud"
            description={status?.message || "Checking video meeting recording availability."}
            control={<SecondaryButton onClick={() => void refreshStatus()}>Refresh</SecondaryButton>}
          />
        </div>
      )}
    </section>
  );
}
