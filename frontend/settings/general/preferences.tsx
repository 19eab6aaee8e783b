// The "Preferences" block of the General tab: switches and pickers, most of
// them front-end preferences in local storage that other views read when
// they need them; launch at login and the setup replay go through the core.

import { useCallback, useState } from "react";
import { toast } from "sonner";
import { useApp } from "../../shell/app-provider";
import { errorText, invoke } from "../../shell/bridge";
import { backToBackBehaviour, type BackToBackBehaviour } from "./back-to-back-behaviour";
import { readKey, writeKey } from "../../shell/storage";
import { Picker, SecondaryButton, SettingRow, SettingsBlock, SwitchRow, useStoredFlag } from "../settings-controls";

export interface LaunchAtLogin {
  enabled: boolean;
  /** The copy a start at login runs when it is not an installed one; null otherwise. */
  uninstalledProgram: string | null;
  set(next: boolean): void;
  load(): Promise<void>;
}

/** The switch's description: where the program is not installed, which copy a login start runs. */
export function launchAtLoginDescription(uninstalledProgram: string | null): string {
  if (!uninstalledProgram) return "Start Quillory when you log in";
  return `Start Quillory when you log in. Quillory is not installed on this computer, so this starts the copy at ${uninstalledProgram}`;
}

export function useLaunchAtLogin(): LaunchAtLogin {
  const [enabled, setEnabled] = useState(true);
  const [uninstalledProgram, setUninstalledProgram] = useState<string | null>(null);
  const load = useCallback(async () => {
    try {
      const on = await invoke("is_auto_launch_enabled");
      if (typeof on === "boolean") setEnabled(on);
    } catch (error) {
      console.error("Failed to read launch at login:", error);
    }
    try {
      const program = await invoke("get_auto_launch_program");
      setUninstalledProgram(program && !program.installed ? program.program : null);
    } catch {
      setUninstalledProgram(null);
    }
  }, []);
  const set = (next: boolean) => {
    const before = enabled;
    setEnabled(next);
    invoke("set_auto_launch", { enabled: next }).catch((error) => {
      setEnabled(before);
      toast.error("Failed to update launch at login", { description: errorText(error) });
    });
  };
  return { enabled, uninstalledProgram, set, load };
}

/** Starts the first-run setup again; rejects when the core keeps it completed. */
export async function replaySetup(): Promise<void> {
  const state = await invoke("set_onboarding_state", { patch: { completed: false, current_step: "welcome" } });
  if (state && typeof state === "object" && state.completed === true) throw new Error("onboarding state did not reset");
  await invoke("open_setup_window");
}

const BEHAVIOUR_NOTICES: Record<BackToBackBehaviour, string> = {
  prompt: "You'll see an in-app prompt (and an OS notification if enabled above) when a new meeting is detected. Nothing splits until you confirm.",
  "auto-split": "The current recording will be stopped and a new one started automatically for the new meeting, without a prompt. Merge back from the archive if it was wrong.",
  continue: "New meetings won't trigger any prompt or split — everything records as one session until you stop manually.",
};

const BEHAVIOURS: readonly { value: BackToBackBehaviour; label: string }[] = [
  { value: "prompt", label: "Prompt me (default)" },
  { value: "auto-split", label: "Auto-split (no prompt)" },
  { value: "continue", label: "Keep as one recording" },
];

const WINDOW_BEHAVIOURS = [
  { value: "keep-size", label: "Keep my window size (recommended)" },
  { value: "compact", label: "Compact notes view" },
] as const;

export function PreferencesBlock({ launch }: { launch: LaunchAtLogin }) {
  const app = useApp();
  const [autoOpenNotes, setAutoOpenNotes] = useStoredFlag("auto_open_notes", true);
  const [rating, setRating] = useStoredFlag("post_call_rating_enabled", true);
  const [notifyMid, setNotifyMid] = useStoredFlag("back_to_back_notifications_enabled", true);
  const [windowBehaviour, setWindowBehaviour] = useState<"keep-size" | "compact">(() => (readKey("recording_window_behavior") === "compact" ? "compact" : "keep-size"));
  const [behaviour, setBehaviour] = useState<BackToBackBehaviour>(backToBackBehaviour);

  const replay = () =>
    void replaySetup().catch((error) => {
      console.error("Failed to restart setup:", error);
      toast.error("Couldn't restart setup", { description: errorText(error) });
    });

  return (
    <SettingsBlock title="Preferences">
      <SwitchRow settingId="auto-transcribe" label="Auto-transcribe recordings" description="Automatically transcribe when recording stops" checked={app.autoTranscribe} onChange={app.setAutoTranscribe} />
      <SwitchRow settingId="launch-at-login" label="Launch at login" description={launchAtLoginDescription(launch.uninstalledProgram)} checked={launch.enabled} onChange={launch.set} />
      <SettingRow settingId="replay-setup" label="Replay setup" description="Walk through the first-run setup again" control={<SecondaryButton onClick={replay}>Replay</SecondaryButton>} />
      <SwitchRow settingId="offline-mode" label="Offline mode" description="Work without network connection" checked={app.offlineMode} onChange={app.setOfflineMode} />
      <SwitchRow settingId="auto-open-notes" label="Open Notes automatically" description="Open the live Notes tab when a call starts" checked={autoOpenNotes} onChange={setAutoOpenNotes} />
      <SettingRow
        settingId="recording-window-behavior"
        label="Recording window behavior"
        description={windowBehaviour === "compact" ? "Temporarily resize and dock the Dozovoza for notes; your manual window changes are preserved" : "Open Notes in your current window without moving or resizing it"}
        control={
          <Picker
            label="Recording window behavior"
            value={windowBehaviour}
            options={WINDOW_BEHAVIOURS}
            width={260}
            onChoose={(v) => {
              writeKey("recording_window_behavior", v);
              setWindowBehaviour(v);
            }}
          />
        }
      />
      <SwitchRow
        settingId="ask-for-rating"
        label="Ask for a rating after recordings"
        description={`Show the "How was your recording?" dialog after you finish reviewing a recording. Turn off if you find it noisy on back-to-back calls`}
        checked={rating}
        onChange={setRating}
      />
      <SwitchRow
        settingId="mid-recording-notification"
        label="Notify me when a new meeting starts mid-recording"
        description="If you open a second meeting while one is already being recorded, send a system notification so you can split the recording — useful when the dashboard isn't your frontmost window"
        checked={notifyMid}
        onChange={setNotifyMid}
      />
      <SettingRow
        settingId="mid-recording-behavior"
        label="When a new meeting starts mid-recording"
        description={`Pick how aggressively the app should split recordings when your calendar shows a new meeting while one is already being recorded. Undo for any of these is to unarchive the source recordings from "Show archived"`}
        control={
          <Picker
            label="When a new meeting starts mid-recording"
            value={behaviour}
            options={BEHAVIOURS}
            onChoose={(v) => {
              writeKey("back_to_back_behavior", v);
              setBehaviour(v);
            }}
          />
        }
      >
        <p data-testid="mid-recording-notice" className="t-body-sm rounded-[var(--ql-radius-md)] bg-[var(--ql-surface-hover)] px-3 py-2 text-[var(--ql-fg-secondary)]">
          {BEHAVIOUR_NOTICES[behaviour]}
        </p>
      </SettingRow>
    </SettingsBlock>
  );
}
