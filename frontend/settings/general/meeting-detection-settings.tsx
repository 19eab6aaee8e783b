// The "Meeting detection" block of the General tab: the detector's switches,
// its sensitivities and the automatic stop, each read from the core when
// the tab opens and written back through one command. While detection is
// off the detector's rows stay on screen, dimmed and closed to input.

import { useCallback, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { detectPlatform } from "../../shell/platform";
import { Notice, Picker, SecondaryButton, SettingRow, SettingsBlock, SettingSwitch, SwitchRow } from "../settings-controls";

export type Level = "low" | "medium" | "high" | "veryhigh";
export type EndBehaviour = "auto" | "fixed";

export interface MeetingValues {
  enabled: boolean;
  autoRecord: boolean;
  advanced: boolean;
  sensitivity: Level;
  threshold: Level;
  autoStop: boolean;
  endBehaviour: EndBehaviour;
  graceSeconds: number;
  fallbackGraceSeconds: number;
  menuBarMode: boolean;
}

export const MEETING_DEFAULTS: MeetingValues = {
  enabled: true,
  autoRecord: true,
  advanced: false,
  sensitivity: "medium",
  threshold: "medium",
  autoStop: false,
  endBehaviour: "auto",
  graceSeconds: 30,
  fallbackGraceSeconds: 30,
  menuBarMode: false,
};

const SENSITIVITIES: readonly { value: Level; label: string }[] = [
  { value: "low", label: "Low (40%)" },
  { value: "medium", label: "Medium (60%)" },
  { value: "high", label: "High (85%)" },
  { value: "veryhigh", label: "Very High (95%)" },
];
const THRESHOLDS = SENSITIVITIES.filter((s) => s.value !== "low");

const STOP_CHOICES = [
  { value: "auto", label: "Auto (recommended)" },
  { value: "15", label: "15 seconds" },
  { value: "30", label: "30 seconds" },
  { value: "60", label: "1 minute" },
  { value: "120", label: "2 minutes" },
] as const;

const CONFIRMATION_CHOICES = [
  { value: "10", label: "10 seconds" },
  { value: "15", label: "15 seconds" },
  { value: "30", label: "30 seconds" },
  { value: "45", label: "45 seconds" },
  { value: "60", label: "1 minute" },
] as const;

function secondsLabel(choices: readonly { value: string; label: string }[], seconds: number): string {
  return choices.find((c) => c.value === String(seconds))?.label ?? `${seconds} seconds`;
}

/** What "When to stop" shows for the stored choice. */
export function whenToStopLabel(behaviour: EndBehaviour, seconds: number): string {
  return behaviour === "auto" ? "Auto (recommended)" : secondsLabel(STOP_CHOICES, seconds);
}

/** The `set_meeting_end_option` arguments for a "When to stop" choice ("auto" or a number of seconds). */
/** What hiding the recorder bar means here: only macOS has the notch bar. */
export function hiddenBarDescription(mac: boolean): string {
  return `Keep the ${mac ? "notch or floating bar" : "floating bar"} hidden until you open it from the tray menu or dashboard`;
}

export function meetingEndOption(choice: string): { behavior: EndBehaviour; graceSeconds: number | null } {
  return choice === "auto" ? { behavior: "auto", graceSeconds: null } : { behavior: "fixed", graceSeconds: Number(choice) };
}

function asLevel(v: string, fallback: Level): Level {
  return v === "low" || v === "medium" || v === "high" || v === "veryhigh" ? v : fallback;
}

export interface MeetingSettings {
  values: MeetingValues;
  load(): Promise<void>;
  update<K extends keyof MeetingValues>(key: K, value: MeetingValues[K]): void;
}

/** One setting read from the core: what it changes in the values. */
type Step = () => Promise<(v: MeetingValues) => MeetingValues>;

type FlagCommand = "get_meeting_detection_enabled" | "get_auto_record_on_meeting" | "get_advanced_detection" | "get_auto_stop_enabled" | "get_menu_bar_mode";
type LevelCommand = "get_detection_sensitivity" | "get_auto_record_threshold";
type SecondsCommand = "get_meeting_end_grace_period" | "get_auto_meeting_end_fallback_grace_period";

const flag = (command: FlagCommand, key: "enabled" | "autoRecord" | "advanced" | "autoStop" | "menuBarMode"): Step => async () => {
  const value = await invoke(command);
  return (v) => (typeof value === "boolean" ? { ...v, [key]: value } : v);
};
const level = (command: LevelCommand, key: "sensitivity" | "threshold"): Step => async () => {
  const value = await invoke(command);
  return (v) => ({ ...v, [key]: asLevel(value, v[key]) });
};
const seconds = (command: SecondsCommand, key: "graceSeconds" | "fallbackGraceSeconds"): Step => async () => {
  const value = await invoke(command);
  return (v) => (typeof value === "number" && value > 0 ? { ...v, [key]: value } : v);
};
const endBehaviour: Step = async () => {
  const value = await invoke("get_meeting_end_behavior");
  return (v) => ({ ...v, endBehaviour: value === "fixed" ? "fixed" : "auto" });
};

// The order the settings are read in; the first failure ends the reading.
const LOAD_STEPS: readonly Step[] = [
  flag("get_meeting_detection_enabled", "enabled"),
  flag("get_auto_record_on_meeting", "autoRecord"),
  flag("get_advanced_detection", "advanced"),
  level("get_detection_sensitivity", "sensitivity"),
  level("get_auto_record_threshold", "threshold"),
  flag("get_auto_stop_enabled", "autoStop"),
  endBehaviour,
  seconds("get_meeting_end_grace_period", "graceSeconds"),
  seconds("get_auto_meeting_end_fallback_grace_period", "fallbackGraceSeconds"),
  flag("get_menu_bar_mode", "menuBarMode"),
];

export function useMeetingSettings(): MeetingSettings {
  const [values, setValues] = useState<MeetingValues>(MEETING_DEFAULTS);
  const load = useCallback(async () => {
    try {
      for (const step of LOAD_STEPS) setValues(await step());
    } catch (error) {
      console.error("Failed to load meeting settings", error);
    }
  }, []);
  const update = useCallback(<K extends keyof MeetingValues>(key: K, value: MeetingValues[K]) => setValues((v) => ({ ...v, [key]: value })), []);
  return { values, load, update };
}

function TestMeetingDetection({ enabled }: { enabled: boolean }) {
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const run = async () => {
    setResult(null);
    try {
      setResult({ ok: true, text: JSON.stringify(await invoke("check_meeting_now"), null, 2) });
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    }
  };
  return (
    <SettingRow settingId="test-meeting-detection" label="Test meeting detection" control={<SecondaryButton disabled={!enabled} onClick={() => void run()}>Test Meeting Detection</SecondaryButton>}>
      {result && (
        <div data-testid="meeting-detection-test" className="flex flex-col gap-1 rounded-[var(--ql-radius-md)] bg-[var(--ql-surface-hover)] p-3">
          <div className="flex items-center justify-between">
            <span className="t-body-strong">{result.ok ? "Meeting Detection Test" : "Meeting Detection Error"}</span>
            <SecondaryButton onClick={() => setResult(null)}>Clear</SecondaryButton>
          </div>
          <pre className={`t-body-sm overflow-x-auto whitespace-pre-wrap font-[var(--ql-font-mono)] ${result.ok ? "" : "text-[var(--ql-fg-destructive)]"}`}>{result.text}</pre>
        </div>
      )}
    </SettingRow>
  );
}

export function MeetingDetectionBlock({ meeting }: { meeting: MeetingSettings }) {
  const { values: v, update } = meeting;
  const platform = detectPlatform();
  const mac = platform === "macos";
  const off = !v.enabled;
  const valuesRef = useRef(v);
  valuesRef.current = v;

  /** Shows `next` at once; on failure the toast, and the old value back when `revert`. */
  const save = <K extends keyof MeetingValues>(key: K, next: MeetingValues[K], call: () => Promise<unknown>, failure: string, revert = true) => {
    const before = valuesRef.current[key];
    update(key, next);
    call().catch((error) => {
      if (revert) update(key, before);
      toast.error(failure, { description: errorText(error) });
    });
  };

  const setEnabled = (next: boolean) => {
    const before = v.enabled;
    update("enabled", next);
    (async () => {
      await invoke("set_meeting_detection_enabled", { enabled: next });
      if (next) await invoke("start_meeting_detection");
    })().catch((error) => {
      toast.error("Couldn't save the meeting detection setting", { description: errorText(error) });
      invoke("set_meeting_detection_enabled", { enabled: before }).catch(() => {});
      update("enabled", before);
    });
  };

  const chooseWhenToStop = (choice: string) => {
    const before = { behaviour: valuesRef.current.endBehaviour, seconds: valuesRef.current.graceSeconds };
    const option = meetingEndOption(choice);
    update("endBehaviour", option.behavior);
    // Choosing auto keeps the fixed wait as it is.
    if (option.graceSeconds !== null) update("graceSeconds", option.graceSeconds);
    invoke("set_meeting_end_option", option).catch((error) => {
      update("endBehaviour", before.behaviour);
      update("graceSeconds", before.seconds);
      toast.error("Couldn't save when to stop recordings", { description: errorText(error) });
    });
  };

  return (
    <SettingsBlock title="Meeting detection" text="Detect meetings from mic, apps, and network — and record them automatically">
      <div className="px-4 pt-3">
        <Notice>
          <span>
            <strong>Basic detection</strong>{" "}
            {mac ? "uses microphone activity, running apps, and network connections. No extra permissions needed." : "uses running meeting apps, visible meeting windows, and network activity. No extra permissions needed."}
          </span>
        </Notice>
      </div>
      <SwitchRow settingId="meeting-detection" label="Enable meeting detection" description="Detect meetings using mic, apps, and network" checked={v.enabled} onChange={setEnabled} />
      <SettingRow
        settingId="advanced-detection"
        dimmed={off}
        label={mac ? "Advanced detection (browser URLs)" : "Advanced detection (window titles)"}
        description={mac ? "Also check browser URLs. Requires Automation permission" : "Also check visible meeting window titles. No extra permissions needed"}
        control={
          <SettingSwitch
            label="Advanced detection"
            checked={v.advanced}
            disabled={off}
            onChange={(next) => save("advanced", next, () => invoke("set_advanced_detection", { enabled: next }), "Couldn't save the advanced detection setting")}
          />
        }
      />
      <SettingRow
        settingId="auto-record"
        dimmed={off}
        label="When a meeting starts"
        description="Auto starts a local companion recording when a meeting is detected, including when a shared recording is active. Meeting auto-stop applies only to recordings started automatically."
        control={
          <Picker
            label="When a meeting starts"
            value={v.autoRecord ? "auto" : "ask"}
            options={[
              { value: "auto", label: "Auto (recommended)" },
              { value: "ask", label: "Ask first" },
            ]}
            onChoose={(c) => save("autoRecord", c === "auto", () => invoke("set_auto_record_on_meeting", { enabled: c === "auto" }), "Couldn't save the auto record setting")}
          />
        }
      />
      <SettingRow
        settingId="detection-sensitivity"
        dimmed={off}
        label="Detection sensitivity"
        description={'When to show "Record?" prompt'}
        control={
          <Picker
            label="Detection sensitivity"
            value={v.sensitivity}
            options={SENSITIVITIES}
            onChoose={(level) => save("sensitivity", level, () => invoke("set_detection_sensitivity", { level }), "Couldn't save the detection sensitivity setting", false)}
          />
        }
      />
      {v.autoRecord && (
        <>
          <SettingRow
            settingId="auto-record-threshold"
            dimmed={off}
            label="Auto-record threshold"
            description="When to auto-start recording"
            control={
              <Picker
                label="Auto-record threshold"
                // A stored "low" is not offered here, yet shown as it is.
                shown={SENSITIVITIES.find((s) => s.value === v.threshold)?.label}
                value={v.threshold}
                options={THRESHOLDS}
                onChoose={(level) => save("threshold", level, () => invoke("set_auto_record_threshold", { level }), "Couldn't save the auto-record threshold setting", false)}
              />
            }
          />
          <SettingRow
            settingId="auto-stop"
            dimmed={off}
            label="Auto-stop when meeting ends"
            description="Automatically stop recording when meeting ends"
            control={
              <SettingSwitch
                label="Auto-stop when meeting ends"
                checked={v.autoStop}
                disabled={off}
                onChange={(next) => save("autoStop", next, () => invoke("set_auto_stop_enabled", { enabled: next }), "Couldn't save the auto-stop setting")}
              />
            }
          />
          {v.autoStop && (
            <SettingRow
              dimmed={off}
              label="When to stop"
              description={v.endBehaviour === "auto" ? "Waits for meeting-end evidence; missing signals alone keep recording" : "Wait after meeting signals disappear, and cancel the stop if they recover"}
              control={
                <Picker
                  label="When to stop"
                  shown={whenToStopLabel(v.endBehaviour, v.graceSeconds)}
                  value={v.endBehaviour === "auto" ? "auto" : String(v.graceSeconds)}
                  options={STOP_CHOICES}
                  onChoose={chooseWhenToStop}
                />
              }
            />
          )}
          {v.autoStop && v.endBehaviour === "auto" && (
            <SettingRow
              settingId="auto-fallback-grace"
              dimmed={off}
              label="Meeting end confirmation"
              description="Wait after meeting-end evidence, and keep recording if the meeting returns"
              control={
                <Picker
                  label="Meeting end confirmation"
                  shown={secondsLabel(CONFIRMATION_CHOICES, v.fallbackGraceSeconds)}
                  value={String(v.fallbackGraceSeconds)}
                  options={CONFIRMATION_CHOICES}
                  onChoose={(c) =>
                    save("fallbackGraceSeconds", Number(c), () => invoke("set_auto_meeting_end_fallback_grace_period", { seconds: Number(c) }), "Couldn't save the unconfirmed-end wait")
                  }
                />
              }
            />
          )}
        </>
      )}
      <SettingRow
        settingId="menu-bar-mode"
        dimmed={off}
        label="Hide recorder bar"
        description={hiddenBarDescription(mac)}
        control={
          <SettingSwitch
            label="Hide recorder bar"
            checked={v.menuBarMode}
            disabled={off}
            onChange={(next) => save("menuBarMode", next, () => invoke("set_menu_bar_mode", { enabled: next }), "Couldn't save the menu bar mode setting")}
          />
        }
      />
      <TestMeetingDetection enabled={mac} />
    </SettingsBlock>
  );
}
